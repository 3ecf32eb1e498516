// Pixel types, image formats, load flags and layout constraints of the image
// library. Plain constants and small pure helpers; no state, callable from any
// thread.
#pragma once

#include <cstdint>

namespace vimora {

// Pixel type codes. Channels are interleaved in the order of the name, in
// machine byte order; integer components are full-range unsigned, float
// components run from 0 to 1. The "p" types carry premultiplied alpha.
enum PixelType : int {
    unknown = -1,
    l8 = 0,
    l16 = 1,
    lf32 = 2,
    la8 = 3,
    la16 = 4,
    laf32 = 5,
    lap8 = 6,
    lap16 = 7,
    lapf32 = 8,
    rgb8 = 9,
    rgb16 = 10,
    rgbf32 = 11,
    rgba8 = 12,
    rgba16 = 13,
    rgbaf32 = 14,
    rgbap8 = 15,
    rgbap16 = 16,
    rgbapf32 = 17,
};

enum class ImageFormat : int {
    unknown = -1,
    JPEG = 0,
    PNG = 1,
    QOI = 2,
    QOIX = 3,
    DDS = 4,
    TGA = 5,
    GIF = 6,
    BMP = 7,
    JXL = 8,
    SQZ = 9,
};

// Load flags: the low 16 bits are the requested layout constraints, the high
// bits ask for properties of the pixel type. A property with all its flags
// clear keeps what the file has.
enum : int {
    loadGreyscale = 0x10000,
    loadAlpha = 0x20000,
    loadNoAlpha = 0x40000,
    loadRGB = 0x80000,
    load8Bit = 0x100000,
    load16Bit = 0x200000,
    loadFloat32 = 0x400000,
    loadPremultiplied = 0x1000000,
    loadStraightAlpha = 0x2000000,
};

// Layout constraints (16 bits). Each field is a guarantee the storage gives
// at least: multiplicity 2^k pixels (bits 0-1), 2^k - 1 trailing pixels
// (bits 2-3), 2^k-byte alignment of rows and pitch (bits 4-6), a border of
// 0-3 pixels (bits 7-8), and the row order / gap flags.
enum : uint16_t {
    layoutMultiplicityMask = 0x3,
    layoutMultiplicity1 = 0x0,
    layoutMultiplicity2 = 0x1,
    layoutMultiplicity4 = 0x2,
    layoutMultiplicity8 = 0x3,
    layoutTrailingMask = 0xC,
    layoutTrailing0 = 0x0,
    layoutTrailing1 = 0x4,
    layoutTrailing3 = 0x8,
    layoutTrailing7 = 0xC,
    layoutAlignmentMask = 0x70,
    layoutAlignment1 = 0x00,
    layoutAlignment2 = 0x10,
    layoutAlignment4 = 0x20,
    layoutAlignment8 = 0x30,
    layoutAlignment16 = 0x40,
    layoutAlignment32 = 0x50,
    layoutAlignment64 = 0x60,
    layoutAlignment128 = 0x70,
    layoutBorderMask = 0x180,
    layoutBorder0 = 0x000,
    layoutBorder1 = 0x080,
    layoutBorder2 = 0x100,
    layoutBorder3 = 0x180,
    layoutBottomUp = 0x200,
    layoutTopDown = 0x400,
    layoutGapless = 0x800,
};

// Limits of an image record.
constexpr int kMaxImageDimension = 16777216;  // 2^24, inclusive
constexpr int kMaxLayers = 4194303;
constexpr int64_t kMaxAllocation = 34359738368;  // 32 GiB

inline bool isValidPixelType(int type) { return type >= 0 && type <= 17; }

// Bytes per pixel of a valid type; 0 for unknown.
inline int pixelTypeSize(int type) {
    static constexpr int8_t sizes[18] = {1, 2, 4, 2, 4, 8, 2, 4, 8, 3, 6, 12, 4, 8, 16, 4, 8, 16};
    return isValidPixelType(type) ? sizes[type] : 0;
}

// Number of interleaved channels (1 to 4); 0 for unknown.
inline int pixelTypeChannels(int type) {
    if (!isValidPixelType(type)) return 0;
    if (type <= l16 + 1) return 1;  // l8, l16, lf32
    if (type <= lapf32) return 2;
    if (type <= rgbf32) return 3;
    return 4;
}

inline bool pixelTypeHasAlpha(int type) {
    int c = pixelTypeChannels(type);
    return c == 2 || c == 4;
}

inline bool pixelTypeIsPremultiplied(int type) {
    return type == lap8 || type == lap16 || type == lapf32 || type == rgbap8 || type == rgbap16 ||
           type == rgbapf32;
}

// Component kind: 0 for 8-bit, 1 for 16-bit, 2 for float.
inline int pixelTypeDepth(int type) { return isValidPixelType(type) ? type % 3 : -1; }

// True when the load flags contradict each other.
bool loadFlagsContradict(int flags);

// The pixel type a file of the given type becomes under the flags; unknown
// for contradictory flags.
PixelType applyLoadFlags(PixelType type, int flags);

// Saturating float to integer conversions: NaN gives 0, values beyond the
// range give its ends.
inline int32_t saturateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

}  // namespace vimora
