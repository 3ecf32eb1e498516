/*
 * Loads encoded pictures from memory by trying each format detector in turn and handing the stream
 * to that format's plug-in, and maps load flags onto a pixel type. It also measures which layout
 * constraints a record's current storage meets and converts a record in place to another pixel
 * type and layout. convertTo compares the measured constraints with the wanted ones through
 * layoutConstraintsMet. It skips copying when they match, and otherwise allocates new storage and
 * copies or converts it row by row before dropping the old block.
 */
#include "vimora/image.h"

#include <cstdlib>
#include <cstring>

#include "vimora/internals/types.h"
#include "vimora/memory.h"
#include "vimora/plugin.h"
#include "vimora/scanline.h"

namespace vimora {

// ---------------------------------------------------------------------------
// Load flags

bool loadFlagsContradict(int flags) {
    // Flags contradict when both members of an opposing pair are set, or when more than one depth
    // is requested.
    if ((flags & loadPremultiplied) && (flags & loadStraightAlpha)) return true;
    if ((flags & loadGreyscale) && (flags & loadRGB)) return true;
    if ((flags & loadAlpha) && (flags & loadNoAlpha)) return true;
    int depths = ((flags & load8Bit) != 0) + ((flags & load16Bit) != 0) + ((flags & loadFloat32) != 0);
    return depths > 1;
}

PixelType applyLoadFlags(PixelType type, int flags) {
    if (loadFlagsContradict(flags) || !isValidPixelType(type)) return unknown;
    // A type is (colour: grey/rgb) x (alpha: none/straight/premultiplied) x depth;
    // every flag sets its own property and leaves the others.
    bool rgb = pixelTypeChannels(type) >= 3;
    // Alpha is coded 0 none, 1 straight, 2 premultiplied.
    int alpha = !pixelTypeHasAlpha(type) ? 0 : pixelTypeIsPremultiplied(type) ? 2 : 1;
    int depth = pixelTypeDepth(type);
    if (flags & loadGreyscale) rgb = false;
    if (flags & loadRGB) rgb = true;
    // loadAlpha only adds straight alpha where there was none, so an existing premultiplied alpha
    // stays premultiplied.
    if ((flags & loadAlpha) && alpha == 0) alpha = 1;
    if (flags & loadNoAlpha) alpha = 0;
    if (flags & load8Bit) depth = 0;
    if (flags & load16Bit) depth = 1;
    if (flags & loadFloat32) depth = 2;
    // Premultiplied and straight only change an alpha that exists, and loadNoAlpha has already
    // zeroed it, so these never add a channel; the two cannot both be set after the contradiction
    // check.
    if ((flags & loadPremultiplied) && alpha != 0) alpha = 2;
    if ((flags & loadStraightAlpha) && alpha != 0) alpha = 1;
    // The result is built as colour x 9 + alpha x 3 + depth, so rgb with straight alpha at 16 bits
    // gives 9 + 3 + 1 = 13.
    return static_cast<PixelType>((rgb ? 9 : 0) + alpha * 3 + depth);
}

// ---------------------------------------------------------------------------
// Loading

ImageFormat Image::identifyFormatFromStream(const IOStream* io, void* handle) {
    // The first detector that matches wins, so the order decides between formats whose signatures
    // could both match.
    if (detectJPEG(io, handle)) return ImageFormat::JPEG;
    if (detectPNG(io, handle)) return ImageFormat::PNG;
    if (detectQOI(io, handle)) return ImageFormat::QOI;
    if (detectQOIX(io, handle)) return ImageFormat::QOIX;
    if (detectDDS(io, handle)) return ImageFormat::DDS;
    if (detectGIF(io, handle)) return ImageFormat::GIF;
    if (detectBMP(io, handle)) return ImageFormat::BMP;
    if (detectJXL(io, handle)) return ImageFormat::JXL;
    if (detectSQZ(io, handle)) return ImageFormat::SQZ;
    return ImageFormat::unknown;
}

bool Image::loadFromMemory(const void* bytes, size_t length, int flags) {
    if (allocation) {
        freeMemory(allocation);
        allocation = nullptr;
    }
    data = nullptr;
    type = unknown;
    error = kErrNoType;

    // A null pointer is replaced by a one-byte dummy with length 0, so the stream never holds a
    // null address.
    static const uint8_t kEmpty = 0;
    MemoryStream stream = makeReadOnlyMemoryStream(bytes ? bytes : &kEmpty, bytes ? length : 0);
    ImageFormat format = identifyFormatFromStream(&memoryStreamCallbacks, &stream);
    // Error is cleared after identification so the plug-in's own failure, or fail() below, is what
    // remains; the result is whether it stayed null.
    error = nullptr;
    switch (format) {
        case ImageFormat::unknown: fail(kErrUnidentified); break;
        case ImageFormat::DDS:
        case ImageFormat::TGA:
        case ImageFormat::GIF:
        case ImageFormat::BMP:
        case ImageFormat::JXL: fail(kErrFormatNotBuilt); break;
        default:
            // The plug-in table is indexed by the format's enum value.
            g_plugins[static_cast<int>(format)].loadProc(this, &memoryStreamCallbacks, &stream, 0, flags, nullptr);
            break;
    }
    if (stream.ownsData) releaseMemoryStream(stream);
    return error == nullptr;
}

// ---------------------------------------------------------------------------
// Layout and conversion

namespace {
int alignmentCode(uintptr_t value) {
    // Counts trailing zero bits, capped at 7: 24 (binary 11000) gives 3, and 0 gives 7.
    int k = 0;
    while (k < 7 && (value & ((uintptr_t(1) << (k + 1)) - 1)) == 0) ++k;
    return k;
}
}  // namespace

uint16_t Image::getAdHocLayoutConstraints() const {
    if (!isValidPixelType(type)) std::abort();  // a broken record from our own caller
    const int64_t bpp = pixelTypeSize(type);
    const int64_t p = pitch < 0 ? -static_cast<int64_t>(pitch) : pitch;
    // Spare pixels at the end of each row: width 10, 4 bytes a pixel, pitch 48 gives (48 - 40) / 4
    // = 2, so fromSpare 2 and trailingCode 1.
    const int64_t e = (p - width * bpp) / bpp;

    // The multiplicity reported is the largest of the recorded one, what the spare pixels allow
    // and what the width already divides by.
    int multiple = 1 << (layoutConstraints & layoutMultiplicityMask);
    int fromSpare = e >= 7 ? 8 : e >= 3 ? 4 : e >= 1 ? 2 : 1;
    int fromWidth = width % 8 == 0 ? 8 : width % 4 == 0 ? 4 : width % 2 == 0 ? 2 : 1;
    if (fromSpare > multiple) multiple = fromSpare;
    if (fromWidth > multiple) multiple = fromWidth;
    int multiplicityCode = multiple == 8 ? 3 : multiple == 4 ? 2 : multiple == 2 ? 1 : 0;

    int trailingCode = e >= 7 ? 3 : e >= 3 ? 2 : e >= 1 ? 1 : 0;
    int dataAlign = alignmentCode(reinterpret_cast<uintptr_t>(data));
    int pitchAlign = alignmentCode(static_cast<uintptr_t>(p));
    // The smaller of the two alignments holds for every row start.
    int alignCode = dataAlign < pitchAlign ? dataAlign : pitchAlign;

    uint16_t s = static_cast<uint16_t>(multiplicityCode | trailingCode << 2 | alignCode << 4 |
                                       (layoutConstraints & layoutBorderMask));
    if (pitch >= 0) s |= layoutTopDown;
    if (pitch <= 0) s |= layoutBottomUp;
    // Gapless needs top-down rows and layers that follow each other with no gap; a single layer
    // always qualifies.
    if (pitch >= 0 && (layerCount <= 1 || static_cast<int64_t>(layerOffset) == height * p)) s |= layoutGapless;
    return s;
}

bool layoutConstraintsMet(uint16_t have, uint16_t want) {
    const uint16_t flags = layoutGapless | layoutBottomUp | layoutTopDown;
    // Every orientation or gapless flag asked for must be present.
    if ((want & flags & ~have) != 0) return false;
    const uint16_t fields[4] = {layoutMultiplicityMask, layoutTrailingMask, layoutAlignmentMask, layoutBorderMask};
    for (uint16_t mask : fields)
        if ((have & mask) < (want & mask)) return false;
    return true;
}

bool Image::convertTo(PixelType target, uint16_t constraints) {
    if (target == unknown || !isValidPixelType(target)) {
        fail(kErrUnsupportedConversion);
        return false;
    }
    if (!data) {
        type = target;
        layoutConstraints = constraints;
        return true;
    }
    const bool compatible = layoutConstraintsMet(getAdHocLayoutConstraints(), constraints);
    if (compatible && type == target) {
        layoutConstraints = constraints;
        return true;
    }
    // An empty image has no pixels to move, so only the type and constraints change.
    if (compatible && (width == 0 || height == 0 || layerCount == 0)) {
        type = target;
        layoutConstraints = constraints;
        return true;
    }

    const PixelType source = static_cast<PixelType>(type);
    auto is8BitStraight = [](int t) { return t == l8 || t == la8 || t == rgb8 || t == rgba8; };
    // Conversion between 8-bit straight types goes through rgba8; any other pair goes through
    // rgbaf32.
    const PixelType intermediate = is8BitStraight(source) && is8BitStraight(target) ? rgba8 : rgbaf32;
    // Extra bytes a row for the intermediate: width 100 through rgbaf32 gives 1600.
    const int bonus = source == target ? 0 : width * (intermediate == rgba8 ? 4 : 16);

    uint8_t *newData, *newBlock;
    int newPitch, newLayerOffset;
    bool failed;
    allocatePixelStorage(nullptr, target, layerCount, width, height, constraints, bonus, false, &newData,
                         &newBlock, &newPitch, &newLayerOffset, &failed);
    if (failed) {
        fail(kErrOutOfMemory);
        return false;
    }
    // The freshly allocated block is released before failing so nothing leaks.
    if (layerCount < 1) {
        freeMemory(newBlock);
        fail(kErrUnsupportedConversion);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width) * pixelTypeSize(target);
    for (int layer = 0; layer < layerCount; ++layer) {
        const uint8_t* src = data + static_cast<ptrdiff_t>(layer) * layerOffset;
        uint8_t* dst = newData + static_cast<ptrdiff_t>(layer) * newLayerOffset;
        // Same type needs only a copy, done row by row because the old and new pitches may differ.
        if (source == target) {
            for (int y = 0; y < height; ++y)
                std::memcpy(dst + static_cast<ptrdiff_t>(y) * newPitch, src + static_cast<ptrdiff_t>(y) * pitch,
                            rowBytes);
        } else {
            scanlinesConvert(source, src, pitch, target, dst, newPitch, width, height, intermediate, newBlock);
        }
    }
    // The old block is freed only after every layer has been copied out of it.
    freeMemory(allocation);
    layoutConstraints = constraints;
    data = newData;
    allocation = newBlock;
    pitch = newPitch;
    layerOffset = newLayerOffset;
    type = target;
    error = nullptr;
    return true;
}

}  // namespace vimora
