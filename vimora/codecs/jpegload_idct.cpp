// Reconstruction half of the JPEG decoder: the integer inverse DCT (rows
// first), the frequency-domain 2x chroma expansion and the YCbCr to RGB
// conversion, each pinned to the bit. Pure functions over caller buffers;
// any thread.
#include "vimora/codecs/jpegload_idct.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "vimora/codecs/jpegload.h"

namespace vimora {

namespace {

inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// ---------------------------------------------------------------------------
// Reconstruction

constexpr uint32_t kFix0298 = 2446, kFix0390 = 3196, kFix0541 = 4433, kFix0765 = 6270, kFix0899 = 7373,
              kFix1175 = 9633, kFix1501 = 12299, kFix1847 = 15137, kFix1961 = 16069, kFix2053 = 16819,
              kFix2562 = 20995, kFix3072 = 25172;

// One 8-point pass of the integer transform. Arithmetic wraps modulo 2^32
// (defined for any input); for every input a real file can produce the
// values stay far inside 32 bits. The even part takes x0 << 13.
struct Idct8 {
    uint32_t o[8];
    inline void run(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t x4, uint32_t x5, uint32_t x6,
                    uint32_t x7) {
        const uint32_t z1 = (x2 + x6) * kFix0541;
        const uint32_t tmp2 = z1 - x6 * kFix1847;
        const uint32_t tmp3 = z1 + x2 * kFix0765;
        const uint32_t tmp0 = (x0 + x4) << 13;
        const uint32_t tmp1 = (x0 - x4) << 13;
        const uint32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

        uint32_t t0 = x7, t1 = x5, t2 = x3, t3 = x1;
        uint32_t a1 = t0 + t3, a2 = t1 + t2, a3 = t0 + t2, a4 = t1 + t3;
        const uint32_t z5 = (a3 + a4) * kFix1175;
        t0 *= kFix0298;
        t1 *= kFix2053;
        t2 *= kFix3072;
        t3 *= kFix1501;
        a1 *= 0u - kFix0899;
        a2 *= 0u - kFix2562;
        a3 = a3 * (0u - kFix1961) + z5;
        a4 = a4 * (0u - kFix0390) + z5;
        t0 += a1 + a3;
        t1 += a2 + a4;
        t2 += a2 + a3;
        t3 += a1 + a4;
        o[0] = tmp10 + t3;
        o[7] = tmp10 - t3;
        o[1] = tmp11 + t2;
        o[6] = tmp11 - t2;
        o[2] = tmp12 + t1;
        o[5] = tmp12 - t1;
        o[3] = tmp13 + t0;
        o[4] = tmp13 - t0;
    }
};

inline int32_t shiftRight(uint32_t v, int bits) { return static_cast<int32_t>(v) >> bits; }

// Rows first (each row along the horizontal frequencies), then columns.
// Half: only the top-left 4 x 4 coefficients may be non-zero, so rows 4-7
// and the upper column inputs are zero (the same results as the full form).
template <bool Half>
__attribute__((always_inline)) inline void idctTransform(const int16_t* in, uint8_t* outp, int stride) {
    alignas(32) uint32_t ws[64];
    constexpr int rows = Half ? 4 : 8;
    Idct8 t;
    for (int r = 0; r < rows; ++r) {
        const int16_t* p = in + r * 8;
        uint32_t* w = ws + r * 8;
        const bool acZero = Half ? (p[1] | p[2] | p[3]) == 0 : (p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) == 0;
        if (acZero) {
            const uint32_t dc = static_cast<uint32_t>(static_cast<int32_t>(p[0])) << 2;  // (dc << 13 + 1024) >> 11
            for (int c = 0; c < 8; ++c) w[c] = dc;
            continue;
        }
        if (Half)
            t.run(uint32_t(int32_t(p[0])), uint32_t(int32_t(p[1])), uint32_t(int32_t(p[2])), uint32_t(int32_t(p[3])), 0, 0, 0, 0);
        else
            t.run(uint32_t(int32_t(p[0])), uint32_t(int32_t(p[1])), uint32_t(int32_t(p[2])), uint32_t(int32_t(p[3])),
                  uint32_t(int32_t(p[4])), uint32_t(int32_t(p[5])), uint32_t(int32_t(p[6])), uint32_t(int32_t(p[7])));
        for (int c = 0; c < 8; ++c) w[c] = static_cast<uint32_t>(shiftRight(t.o[c] + 1024, 11));
    }
    // Columns, all eight at once (element-wise, so the compiler vectorises).
    alignas(32) int32_t out[64];
    constexpr uint32_t kRound = (128u << 18) + (1u << 17);
    for (int c = 0; c < 8; ++c) {
        const uint32_t x0 = ws[c], x1 = ws[8 + c], x2 = ws[16 + c], x3 = ws[24 + c];
        const uint32_t x4 = Half ? 0 : ws[32 + c], x5 = Half ? 0 : ws[40 + c], x6 = Half ? 0 : ws[48 + c],
                       x7 = Half ? 0 : ws[56 + c];
        const uint32_t z1 = (x2 + x6) * kFix0541;
        const uint32_t tmp2 = z1 - x6 * kFix1847;
        const uint32_t tmp3 = z1 + x2 * kFix0765;
        const uint32_t tmp0 = ((x0 + x4) << 13) + kRound;
        const uint32_t tmp1 = ((x0 - x4) << 13) + kRound;
        const uint32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        const uint32_t a1 = (x7 + x1) * (0u - kFix0899), a2 = (x5 + x3) * (0u - kFix2562);
        const uint32_t z5 = (x7 + x3 + x5 + x1) * kFix1175;
        const uint32_t a3 = (x7 + x3) * (0u - kFix1961) + z5, a4 = (x5 + x1) * (0u - kFix0390) + z5;
        const uint32_t t0 = x7 * kFix0298 + a1 + a3, t1 = x5 * kFix2053 + a2 + a4;
        const uint32_t t2 = x3 * kFix3072 + a2 + a3, t3 = x1 * kFix1501 + a1 + a4;
        out[0 * 8 + c] = shiftRight(tmp10 + t3, 18);
        out[7 * 8 + c] = shiftRight(tmp10 - t3, 18);
        out[1 * 8 + c] = shiftRight(tmp11 + t2, 18);
        out[6 * 8 + c] = shiftRight(tmp11 - t2, 18);
        out[2 * 8 + c] = shiftRight(tmp12 + t1, 18);
        out[5 * 8 + c] = shiftRight(tmp12 - t1, 18);
        out[3 * 8 + c] = shiftRight(tmp13 + t0, 18);
        out[4 * 8 + c] = shiftRight(tmp13 - t0, 18);
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int32_t v = out[r * 8 + c];
            outp[r * stride + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// The transforms and the 2x2 line conversion exist twice: a baseline build
// and an AVX2 build (same arithmetic, wider vectors). Each decode picks one
// set from the processor's cpuid answer; nothing runs when the library loads.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VIMORA_AVX2 1
#define VIMORA_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VIMORA_AVX2 0
#endif

void idct4x4(const int16_t* in, uint8_t* outp, int stride) { idctTransform<true>(in, outp, stride); }
void idct8x8(const int16_t* in, uint8_t* outp, int stride) { idctTransform<false>(in, outp, stride); }
#if VIMORA_AVX2
VIMORA_TARGET_AVX2 void idct4x4Avx2(const int16_t* in, uint8_t* outp, int stride) {
    idctTransform<true>(in, outp, stride);
}
VIMORA_TARGET_AVX2 void idct8x8Avx2(const int16_t* in, uint8_t* outp, int stride) {
    idctTransform<false>(in, outp, stride);
}
#endif

// count: coefficients up to the last non-zero one in zig-zag order; the
// first ten zig-zag positions all lie in the top-left 4 x 4.
template <void (*Half)(const int16_t*, uint8_t*, int), void (*Full)(const int16_t*, uint8_t*, int)>
void idct(const int16_t* in, uint8_t* outp, int stride, int count) {
    if (count <= 1) {
        int v = (in[0] + 4) >> 3;
        v = v < -128 ? -128 : v > 127 ? 127 : v;
        const uint8_t flat = static_cast<uint8_t>(v + 128);
        for (int y = 0; y < 8; ++y) std::memset(outp + y * stride, flat, 8);
        return;
    }
    if (count <= 10)
        Half(in, outp, stride);
    else
        Full(in, outp, stride);
}

// One dimension of the 2x chroma expansion (units of 1/1024).
constexpr int kUpsample[4][4] = {{928, -325, 218, -184}, {426, 810, -360, 284}, {-75, 526, 787, -383}, {23, -99, 502, 887}};

// 32 bits suffice for any 16-bit input: |sum| <= 1655 * 2^15 * 1.3 < 2^27.
inline int32_t oddPart(int m, int32_t c1, int32_t c3, int32_t c5, int32_t c7) {
    return (kUpsample[m][0] * c1 + kUpsample[m][1] * c3 + kUpsample[m][2] * c5 + kUpsample[m][3] * c7 + 512) >> 10;
}

// A chroma block C (natural order) -> four quadrant blocks (TL, TR, BL, BR),
// each with coefficients only in its top-left 4x4; only that corner is
// written, and only that corner is read by the half transform.
__attribute__((always_inline)) inline void upsampleChroma(const int16_t* c, int16_t quadrants[4][64]) {
    int32_t he[8][4], ho[8][4];  // horizontal even / odd parts per row
    for (int v = 0; v < 8; ++v) {
        const int16_t* row = c + v * 8;
        for (int m = 0; m < 4; ++m) {
            he[v][m] = row[2 * m];
            ho[v][m] = oddPart(m, row[1], row[3], row[5], row[7]);
        }
    }
    for (int m = 0; m < 4; ++m) {
        for (int n = 0; n < 4; ++n) {
            const int32_t vee = he[2 * n][m], veo = ho[2 * n][m];
            const int32_t voe = oddPart(n, he[1][m], he[3][m], he[5][m], he[7][m]);
            const int32_t voo = oddPart(n, ho[1][m], ho[3][m], ho[5][m], ho[7][m]);
            const int32_t topE = vee + voe, topO = veo + voo;
            const int32_t sn = (n & 1) ? -1 : 1, sm = (m & 1) ? -1 : 1;
            const int32_t botE = sn * (vee - voe), botO = sn * (veo - voo);
            quadrants[0][n * 8 + m] = wrap16(topE + topO);
            quadrants[1][n * 8 + m] = wrap16(sm * (topE - topO));
            quadrants[2][n * 8 + m] = wrap16(botE + botO);
            quadrants[3][n * 8 + m] = wrap16(sm * (botE - botO));
        }
    }
}

// Eight pixels of the expanded route, computed with the table formulas in
// arithmetic form so that the compiler can vectorise it (same results).
__attribute__((always_inline)) inline void convertRow8(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs, uint8_t* out) {
    uint32_t px[8];
    for (int i = 0; i < 8; ++i) {
        const int32_t y = ys[i], cb = cbs[i] - 128, cr = crs[i] - 128;
        int32_t r = y + ((91881 * cr + 32768) >> 16);
        int32_t g = y + ((-46802 * cr + -22554 * cb + 32768) >> 16);
        int32_t b = y + ((116130 * cb + 32768) >> 16);
        r = r < 0 ? 0 : r > 255 ? 255 : r;
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        b = b < 0 ? 0 : b > 255 ? 255 : b;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        px[i] = static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 | 0xFFu;
#else
        px[i] = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
#endif
    }
    std::memcpy(out, px, sizeof px);  // R, G, B, 255 per pixel
}

// One line of a 2x2 frame from the expanded sample blocks (12 per MCU).
__attribute__((always_inline)) inline void convertExpandedLineImpl(const uint8_t* samples, int mcus, int r,
                                                                    uint8_t* out) {
    const int qy = (r >> 3) * 2, ry = (r & 7) * 8;
    for (int mx = 0; mx < mcus; ++mx) {
        const uint8_t* s = samples + static_cast<size_t>(mx) * 12 * 64;
        for (int half = 0; half < 2; ++half) {
            const int off = (qy + half) * 64 + ry;
            convertRow8(s + off, s + 256 + off, s + 512 + off, out + (mx * 16 + half * 8) * 4);
        }
    }
}
void convertExpandedLine(const uint8_t* samples, int mcus, int r, uint8_t* out) {
    convertExpandedLineImpl(samples, mcus, r, out);
}
#if VIMORA_AVX2
VIMORA_TARGET_AVX2 void convertExpandedLineAvx2(const uint8_t* samples, int mcus, int r, uint8_t* out) {
    convertExpandedLineImpl(samples, mcus, r, out);
}
#endif

// A chroma block to its four full-resolution quadrant sample blocks (64
// bytes apart, TL, TR, BL, BR).
__attribute__((always_inline)) inline void chromaQuadrantsImpl(const int16_t* c, uint8_t* out) {
    int16_t quadrants[4][64];
    upsampleChroma(c, quadrants);
    for (int q = 0; q < 4; ++q) idctTransform<true>(quadrants[q], out + q * 64, 8);
}
void chromaQuadrants(const int16_t* c, uint8_t* out) { chromaQuadrantsImpl(c, out); }
#if VIMORA_AVX2
VIMORA_TARGET_AVX2 void chromaQuadrantsAvx2(const int16_t* c, uint8_t* out) { chromaQuadrantsImpl(c, out); }
#endif

constexpr JpegKernels kBaselineKernels = {idct<idct4x4, idct8x8>, chromaQuadrants, convertExpandedLine};
#if VIMORA_AVX2
constexpr JpegKernels kAvx2Kernels = {idct<idct4x4Avx2, idct8x8Avx2>, chromaQuadrantsAvx2, convertExpandedLineAvx2};
#endif

// AVX2 present and its registers enabled by the system.
bool processorHasAvx2() {
#if VIMORA_AVX2
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & (1u << 27)) || !(c & (1u << 28))) return false;  // OSXSAVE, AVX
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;  // XMM and YMM state saved by the system
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

}  // namespace

const JpegKernels& jpegPickKernels() {
#if VIMORA_AVX2
    if (processorHasAvx2()) return kAvx2Kernels;
#endif
    return kBaselineKernels;
}


void DCT_Upsample(const int16_t* c, int16_t quadrants[4][64]) { upsampleChroma(c, quadrants); }

void jpegInverseDCT(const int16_t* coefficients, uint8_t* samples, int stride) {
    // The decoder's choice by coefficient count (flat, 4x4 or full), plain build.
    static constexpr uint8_t zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                           12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                           35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                           58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    int count = 1;
    for (int k = 63; k > 0; --k)
        if (coefficients[zigzag[k]]) {
            count = k + 1;
            break;
        }
    idct<idct4x4, idct8x8>(coefficients, samples, stride, count);
}

void jpegYCbCrToRGBA8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgba) {
    convertRow8(y, cb, cr, rgba);
}

void jpegYCbCrToRGB(int y, int cb, int cr, uint8_t* rgb) {
    uint8_t px[4];
    jpegConvertPixel(y & 255, cb & 255, cr & 255, px);
    std::memcpy(rgb, px, 3);
}

}  // namespace vimora
