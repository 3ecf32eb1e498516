/*
 * Converts rows of pixels between the library's pixel types by way of an intermediate row type.
 * scanlinesConvert steps through rows by pitch and, for each row, either copies bytes when both
 * types match, does a single half-conversion when one end already is the intermediate type, or
 * converts the source into the caller's intermediate buffer and then out to the destination. The
 * rgba8 path handles only l8, la8, rgb8 and rgba8 and aborts on any other type, while the rgbaf32
 * path reads any depth through component. Premultiplied types are divided by alpha on the way in
 * and multiplied again on the way out.
 */
#include "vimora/scanline.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vimora {

namespace {

// Unaligned-safe component access (rows may start at any byte).
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline float loadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store16(uint8_t* p, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void storeF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

void toRGBA8(PixelType srcType, const uint8_t* s, uint8_t* d, int width) {
    switch (srcType) {
        case l8:
            // Grey is copied into r, g and b with opaque alpha; for example 0x80 becomes (128,
            // 128, 128, 255).
            for (int x = 0; x < width; ++x, d += 4) d[0] = d[1] = d[2] = s[x], d[3] = 255;
            break;
        case la8:
            for (int x = 0; x < width; ++x, d += 4, s += 2) d[0] = d[1] = d[2] = s[0], d[3] = s[1];
            break;
        case rgb8:
            for (int x = 0; x < width; ++x, d += 4, s += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            break;
        // memmove still gives the right result if the two rows overlap.
        case rgba8: std::memmove(d, s, static_cast<size_t>(width) * 4); break;
        default: std::abort();  // only the 8-bit straight types use this row
    }
}

void fromRGBA8(const uint8_t* s, PixelType dstType, uint8_t* d, int width) {
    switch (dstType) {
        case l8:
            // Grey is taken from red alone here, while the float path averages r, g and b.
            for (int x = 0; x < width; ++x, s += 4) d[x] = s[0];
            break;
        case la8:
            for (int x = 0; x < width; ++x, s += 4, d += 2) d[0] = s[0], d[1] = s[3];
            break;
        case rgb8:
            for (int x = 0; x < width; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
            break;
        case rgba8: std::memmove(d, s, static_cast<size_t>(width) * 4); break;
        default: std::abort();
    }
}

// Reads component c (0-based) of a pixel as a float in 0..1.
inline float component(const uint8_t* p, int depth, int c) {
    // The component index c is scaled by the component size (1, 2 or 4 bytes); a 16-bit value of
    // 32768 reads as about 0.50001.
    if (depth == 0) return p[c] / 255.0f;
    if (depth == 1) return load16(p + 2 * c) / 65535.0f;
    return loadF(p + 4 * c);
}

void toRGBAF32(PixelType srcType, const uint8_t* s, uint8_t* d, int width) {
    const int depth = pixelTypeDepth(srcType);
    const int channels = pixelTypeChannels(srcType);
    const int bpp = pixelTypeSize(srcType);
    const bool premultiplied = pixelTypeIsPremultiplied(srcType);
    float px[4];
    // The destination advances 16 bytes per pixel, which is four floats.
    for (int x = 0; x < width; ++x, s += bpp, d += 16) {
        switch (channels) {
            case 1: px[0] = px[1] = px[2] = component(s, depth, 0), px[3] = 1.0f; break;
            case 2: px[0] = px[1] = px[2] = component(s, depth, 0), px[3] = component(s, depth, 1); break;
            case 3:
                px[0] = component(s, depth, 0), px[1] = component(s, depth, 1), px[2] = component(s, depth, 2);
                px[3] = 1.0f;
                break;
            default:
                for (int c = 0; c < 4; ++c) px[c] = component(s, depth, c);
                break;
        }
        // Zero alpha leaves the colour as stored, which avoids dividing by zero; a premultiplied
        // 0.25 with alpha 0.5 becomes 0.5.
        if (premultiplied && px[3] != 0.0f) {
            px[0] /= px[3];
            px[1] /= px[3];
            px[2] /= px[3];
        }
        std::memcpy(d, px, 16);
    }
}

// Stores a value in 0..1 (unclamped float) as a component of the given depth.
inline void putComponent(uint8_t* p, int depth, int c, float v) {
    // Adding 0.5 before saturateUnit truncates rounds to nearest; 0.5 gives 0.5 * 255 + 0.5 =
    // 128.0, stored as 128.
    if (depth == 0)
        p[c] = static_cast<uint8_t>(saturateUnit(v * 255.0f + 0.5f, 255));
    else if (depth == 1)
        store16(p + 2 * c, saturateUnit(v * 65535.0f + 0.5f, 65535));
    else
        storeF(p + 4 * c, v);
}

void fromRGBAF32(const uint8_t* s, PixelType dstType, uint8_t* d, int width) {
    const int depth = pixelTypeDepth(dstType);
    const int channels = pixelTypeChannels(dstType);
    const int bpp = pixelTypeSize(dstType);
    const bool premultiplied = pixelTypeIsPremultiplied(dstType);
    for (int x = 0; x < width; ++x, s += 16, d += bpp) {
        float px[4];
        std::memcpy(px, s, 16);
        const float r = px[0], g = px[1], b = px[2], a = px[3];
        // Grey output is the plain mean of r, g and b; white gives 3 * 255 / 3 + 0.5 = 255.5,
        // which saturates to 255.
        if (channels <= 2) {
            float sum = r + g + b;
            if (premultiplied) sum = sum * a;
            float grey;
            if (depth == 0) {
                grey = sum * 255.0f / 3.0f + 0.5f;
                d[0] = static_cast<uint8_t>(saturateUnit(grey, 255));
            } else if (depth == 1) {
                grey = sum * 65535.0f / 3.0f + 0.5f;
                store16(d, saturateUnit(grey, 65535));
            } else {
                // Float grey is stored without clamping, the same as float components in
                // putComponent.
                storeF(d, sum / 3.0f);
            }
            if (channels == 2) putComponent(d, depth, 1, a);
        } else {
            // Colour is multiplied by alpha only for premultiplied destinations; alpha itself is
            // always written straight.
            const float k = premultiplied ? a : 1.0f;
            putComponent(d, depth, 0, premultiplied ? r * k : r);
            putComponent(d, depth, 1, premultiplied ? g * k : g);
            putComponent(d, depth, 2, premultiplied ? b * k : b);
            if (channels == 4) putComponent(d, depth, 3, a);
        }
    }
}

}  // namespace

void convertToIntermediateScanline(PixelType srcType, const uint8_t* src, PixelType intermediateType,
                                   uint8_t* dst, int width) {
    if (intermediateType == rgba8)
        toRGBA8(srcType, src, dst, width);
    else
        toRGBAF32(srcType, src, dst, width);
}

void convertFromIntermediate(PixelType intermediateType, const uint8_t* src, PixelType dstType, uint8_t* dst,
                             int width) {
    if (intermediateType == rgba8)
        fromRGBA8(src, dstType, dst, width);
    else
        fromRGBAF32(src, dstType, dst, width);
}

void scanlinesConvert(PixelType srcType, const uint8_t* src, int srcPitch, PixelType dstType, uint8_t* dst,
                      int dstPitch, int width, int height, PixelType intermediateType, uint8_t* intermediate) {
    // Only the equal-types copy uses this, so the source size applies to both rows.
    const size_t rowBytes = static_cast<size_t>(width) * pixelTypeSize(srcType);
    for (int y = 0; y < height; ++y) {
        // The offset is computed in ptrdiff_t, so a negative pitch steps back through memory and y
        // * pitch cannot overflow int.
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        if (srcType == dstType) {
            std::memcpy(d, s, rowBytes);
        } else if (srcType == intermediateType) {
            convertFromIntermediate(intermediateType, s, dstType, d, width);
        } else if (dstType == intermediateType) {
            convertToIntermediateScanline(srcType, s, intermediateType, d, width);
        } else {
            // The same intermediate buffer is reused for every row, so it must hold width pixels
            // of the intermediate type.
            convertToIntermediateScanline(srcType, s, intermediateType, intermediate, width);
            convertFromIntermediate(intermediateType, intermediate, dstType, d, width);
        }
    }
}

}  // namespace vimora
