// SQZ loader: reads the whole stream, asks the decoder for the needed size,
// then decodes into a block of that size (see vimora/codecs/sqz.h). The
// contradictory-flags check is left to the conversion.
#include <cstdlib>

#include "vimora/codecs/sqz.h"
#include "vimora/image.h"
#include "vimora/memory.h"
#include "vimora/plugin.h"

namespace vimora {

void loadSQZ(Image* image, const IOStream* io, void* handle, int, int flags, void*) {
    size_t size = 0;
    uint8_t* file = readWholeStream(image, io, handle, flags, false, &size);
    if (file == nullptr) return;
    SQZ_image_descriptor_t desc;
    size_t needed = 0;
    // A null buffer turns this call into a size query that fills needed and desc. Any answer other
    // than SQZ_BUFFER_TOO_SMALL, success included, is treated as an I/O failure.
    if (SQZ_decode(file, size, nullptr, &needed, &desc) != SQZ_BUFFER_TOO_SMALL) {
        std::free(file);
        image->fail(kErrIO);
        return;
    }
    // Besides the dimension limits, the buffer the decoder asks for is capped at 32 GiB (32 << 30
    // bytes).
    if (desc.width > kMaxImageDimension || desc.height > kMaxImageDimension ||
        needed > (uint64_t(32) << 30)) {
        std::free(file);
        image->fail(kErrSizeLimits);
        return;
    }
    // Only one plane (grey) or three (RGB) map to a pixel type; any other plane count is refused
    // before anything is allocated.
    PixelType type = desc.num_planes == 1 ? l8 : (desc.num_planes == 3 ? rgb8 : unknown);
    if (type == unknown) {
        std::free(file);
        image->fail(kErrIO);
        return;
    }
    uint8_t* pixels = static_cast<uint8_t*>(allocateMemory(needed));
    if (pixels == nullptr) {
        std::free(file);
        image->fail(kErrAllocation);
        return;
    }
    size_t outSize = needed;
    // outSize starts at the queried size, so the second call decodes into exactly the block just
    // allocated.
    const int result = SQZ_decode(file, size, pixels, &outSize, &desc);
    std::free(file);
    if (result != SQZ_OK) {
        freeMemory(pixels);
        image->fail(kErrIO);
        return;
    }
    image->data = pixels;
    image->allocation = pixels;
    image->width = desc.width;
    image->height = desc.height;
    // Rows are taken as packed with one byte per plane, so a 640-pixel RGB row spans 1920 bytes.
    image->pitch = desc.width * desc.num_planes;
    image->type = type;
    image->pixelAspectRatio = -1.0f;
    image->dpi = -1.0f;
    image->layerCount = 1;
    image->layerOffset = 0;
    image->layoutConstraints = 0;
    image->convertTo(applyLoadFlags(type, flags), uint16_t(flags & 0xFFFF));
}

}  // namespace vimora
