// Internal to the JPEG decoder: the reconstruction steps the decoder calls
// per MCU and per line (see jpegload_idct.cpp). Not part of the library's
// interface.
#pragma once

#include <cstdint>

namespace vimora {

// The transforms and the 2x2 line conversion for this processor: a plain
// x86-64 build or an AVX2 build of the same arithmetic, picked per decode
// from cpuid (nothing runs when the library loads).
struct JpegKernels {
    // One dequantised block (natural order) to 8x8 samples; count is the
    // number of coefficients up to the last non-zero one in zig-zag order.
    void (*block)(const int16_t* in, uint8_t* out, int stride, int count);
    // A chroma block of a 2x2 frame to its four full-resolution quadrant
    // sample blocks (TL, TR, BL, BR, 64 bytes apart): DCT_Upsample, then the
    // 4x4 transform of each quadrant.
    void (*chromaQuadrants)(const int16_t* chroma, uint8_t* out);
    // One line of a 2x2 frame from its expanded sample blocks (12 per MCU).
    void (*expandedLine)(const uint8_t* samples, int mcus, int row, uint8_t* out);
};
const JpegKernels& jpegPickKernels();

// A chroma block (natural order) to its four quadrant blocks (TL, TR, BL,
// BR) at full resolution; only their top-left 4x4 coefficients are written.
void DCT_Upsample(const int16_t* chroma, int16_t quadrants[4][64]);

inline uint8_t jpegClamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct JpegColourTables {
    int32_t crr[256], cbb[256], crg[256], cbg[256];
};

constexpr JpegColourTables makeJpegColourTables() {
    JpegColourTables t{};
    for (int k = 0; k < 256; ++k) {
        int x = k - 128;
        t.crr[k] = (91881 * x + 32768) >> 16;
        t.cbb[k] = (116130 * x + 32768) >> 16;
        t.crg[k] = -46802 * x;
        t.cbg[k] = -22554 * x + 32768;
    }
    return t;
}

// Cr to red, Cb to blue, Cr to green, Cb to green (JFIF in 16.16 fixed point).
inline constexpr JpegColourTables kJpegColour = makeJpegColourTables();

inline void jpegConvertPixel(int y, int cb, int cr, uint8_t* out) {
    const JpegColourTables& t = kJpegColour;
    out[0] = jpegClamp(y + t.crr[cr]);
    out[1] = jpegClamp(y + ((t.crg[cr] + t.cbg[cb]) >> 16));
    out[2] = jpegClamp(y + t.cbb[cb]);
    out[3] = 255;
}

}  // namespace vimora
