// QOI loading through qoi.h. The whole file is read into memory first; a
// header whose pixel count the data could never fill (a run byte stands for
// at most 62 pixels) is refused before the decoder allocates for it.
#include <cstdlib>
#include <cstring>

#include "vimora/image.h"
#include "vimora/memory.h"
#include "vimora/plugin.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
// Routing the decoder's allocations through the library allocator lets the decoded block become
// the image's allocation, and lets the size-limit path below release it with freeMemory.
#define QOI_MALLOC(sz) vimora::allocateMemory(sz)
#define QOI_FREE(p) vimora::freeMemory(p)
#include <qoi.h>
#pragma GCC diagnostic pop

namespace vimora {

void loadQOI(Image* image, const IOStream* io, void* handle, int, int flags, void*) {
    // 0 lets qoi_decode keep the file's own channel count, while 4 or 3 forces RGBA or RGB output.
    // When both alpha flags are set, the second test wins and 3 is asked for.
    int requested = 0;
    if ((flags & loadRGB) && !(flags & loadGreyscale) && (flags & loadAlpha)) requested = 4;
    if ((flags & loadRGB) && !(flags & loadGreyscale) && (flags & loadNoAlpha)) requested = 3;
    size_t fileSize = 0;
    uint8_t* file = readWholeStream(image, io, handle, flags, true, &fileSize);
    if (file == nullptr) return;
    const int64_t size = static_cast<int64_t>(fileSize);
    // Header: "qoif", width, height (big-endian), channels, colour space.
    if (size >= 14) {
        // Widening the first byte before shifting keeps its top bit out of int. The other bytes
        // shift within plain int without reaching the sign bit.
        const uint64_t w = static_cast<uint64_t>(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7];
        const uint64_t h = static_cast<uint64_t>(file[8]) << 24 | file[9] << 16 | file[10] << 8 | file[11];
        if (w > static_cast<uint64_t>(kMaxImageDimension) || h > static_cast<uint64_t>(kMaxImageDimension)) {
            std::free(file);
            image->fail(kErrSizeLimits);
            return;
        }
        // For a 100-byte file at most 62 × 100 + 62 = 6262 pixels are possible, so a 100 × 100
        // header is refused here.
        if (w * h > 62 * static_cast<uint64_t>(size) + 62) {
            std::free(file);
            image->fail(kErrDecodingFailed);
            return;
        }
    }
    qoi_desc desc;
    std::memset(&desc, 0, sizeof desc);
    // qoi_decode takes an int length, so a file above INT32_MAX bytes goes straight to the
    // decoding failure.
    void* pixels = size <= INT32_MAX ? qoi_decode(file, static_cast<int>(size), &desc, requested) : nullptr;
    std::free(file);
    if (!pixels) {
        image->fail(kErrDecodingFailed);
        return;
    }
    if (desc.width > static_cast<unsigned>(kMaxImageDimension) ||
        desc.height > static_cast<unsigned>(kMaxImageDimension)) {
        freeMemory(pixels);
        image->fail(kErrSizeLimits);
        return;
    }
    // With no forced count, the decoder's reported channel count sets both the pitch and the pixel
    // type.
    const int channels = requested ? requested : desc.channels;
    image->data = static_cast<uint8_t*>(pixels);
    image->allocation = static_cast<uint8_t*>(pixels);
    image->width = static_cast<int>(desc.width);
    image->height = static_cast<int>(desc.height);
    image->pitch = image->width * channels;
    image->type = channels == 3 ? rgb8 : rgba8;
    image->pixelAspectRatio = -1.0f;
    image->dpi = -1.0f;
    image->layerCount = 1;
    image->layerOffset = 0;
    image->layoutConstraints = 0;
    image->convertTo(applyLoadFlags(static_cast<PixelType>(image->type), flags),
                     static_cast<uint16_t>(flags & 0xFFFF));
}

}  // namespace vimora
