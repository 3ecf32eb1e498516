// QOIX loader: reads the whole stream, undoes the optional LZ4 layer and
// hands the payload to the decoder of its depth and channel count (see
// vimora/codecs/qoi2avg.h for the file layout). The decoded pixels keep the
// file's pixel type; the load flags act only in the conversion afterwards.
#include <lz4.h>

#include <cstdlib>
#include <cstring>

#include "vimora/codecs/qoi10b.h"
#include "vimora/codecs/qoi2avg.h"
#include "vimora/codecs/qoiplane.h"
#include "vimora/image.h"
#include "vimora/plugin.h"
#include "vimora/plugins/qoix.h"

namespace vimora {

namespace {

// LZ4 cannot expand a block by more than 255 times (plus a few bytes of
// literals), so a stated size beyond that is a lie and is refused before
// anything is allocated for it.
constexpr int64_t kLz4MaxRatio = 255;

PixelType qoixPixelType(const qoi_desc& d) {
    const bool premultiplied = d.alphaMode == 2;
    if (d.bitdepth == 8) {
        switch (d.channels) {
            case 1: return l8;
            case 2: return premultiplied ? lap8 : la8;
            case 3: return rgb8;
            case 4: return premultiplied ? rgbap8 : rgba8;
        }
    } else if (d.bitdepth == 10) {
        switch (d.channels) {
            case 1: return l16;
            case 2: return premultiplied ? lap16 : la16;
            case 3: return rgb16;
            case 4: return premultiplied ? rgbap16 : rgba16;
        }
    }
    return unknown;
}

}  // namespace

uint8_t* qoix_lz4_decode(const uint8_t* file, size_t size, qoi_desc* desc, int flags, PixelType* type) {
    if (size <= 24 || loadFlagsContradict(flags)) return nullptr;
    if (!qoixReadHeader(file, size, desc)) return nullptr;
    const uint8_t* payload = file;
    size_t payloadSize = size;
    uint8_t* decompressed = nullptr;
    if (desc->compression == 1) {
        if (size < 29) return nullptr;
        const int32_t stated = int32_t((uint32_t(file[25]) << 24) | (uint32_t(file[26]) << 16) |
                                       (uint32_t(file[27]) << 8) | uint32_t(file[28]));
        const size_t compressed = size - 29;
        if (stated < 0 || compressed > size_t(INT32_MAX)) return nullptr;
        if (int64_t(stated) > int64_t(compressed) * kLz4MaxRatio + 16) return nullptr;
        // The header (compression byte 0) followed by the decompressed bytes.
        decompressed = static_cast<uint8_t*>(std::malloc(kQoixHeaderSize + size_t(stated) + 1));
        if (decompressed == nullptr) return nullptr;
        std::memcpy(decompressed, file, kQoixHeaderSize);
        decompressed[16] = 0;
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(file + 29),
                                            reinterpret_cast<char*>(decompressed + kQoixHeaderSize),
                                            int(compressed), stated);
        if (got != stated) {
            std::free(decompressed);
            return nullptr;
        }
        payload = decompressed;
        payloadSize = kQoixHeaderSize + size_t(stated);
    } else if (desc->compression != 0) {
        return nullptr;
    }

    uint8_t* pixels = nullptr;
    if (desc->bitdepth == 10)
        pixels = qoi10b_decode(payload, payloadSize, desc, desc->channels);
    else if (desc->bitdepth == 8 && (desc->channels == 1 || desc->channels == 2))
        pixels = qoiplane_decode(payload, payloadSize, desc, desc->channels);
    else if (desc->bitdepth == 8 && (desc->channels == 3 || desc->channels == 4))
        pixels = qoix_decode(payload, payloadSize, desc, desc->channels);
    std::free(decompressed);
    if (pixels != nullptr) *type = qoixPixelType(*desc);
    return pixels;
}

void loadQOIX(Image* image, const IOStream* io, void* handle, int, int flags, void*) {
    size_t size = 0;
    uint8_t* file = readWholeStream(image, io, handle, flags, true, &size);
    if (file == nullptr) return;
    // Dimensions are checked before anything is decoded.
    qoi_desc desc;
    if (qoixReadHeader(file, size, &desc) &&
        (desc.width > uint32_t(kMaxImageDimension) || desc.height > uint32_t(kMaxImageDimension))) {
        std::free(file);
        image->fail(kErrSizeLimits);
        return;
    }
    PixelType fileType = unknown;
    uint8_t* pixels = qoix_lz4_decode(file, size, &desc, flags, &fileType);
    std::free(file);
    if (pixels == nullptr) {
        image->fail(kErrDecodingFailed);
        return;
    }
    image->data = pixels;
    image->allocation = pixels;
    image->width = int(desc.width);
    image->height = int(desc.height);
    image->pitch = int(desc.pitchBytes);
    image->type = fileType;
    image->pixelAspectRatio = desc.pixelAspectRatio;
    image->dpi = desc.resolutionDPI;
    image->layerCount = 1;
    image->layerOffset = 0;
    image->layoutConstraints = 0;
    image->convertTo(applyLoadFlags(fileType, flags), uint16_t(flags & 0xFFFF));
}

}  // namespace vimora
