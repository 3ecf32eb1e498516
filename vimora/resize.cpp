/*
 * Resizes an image with a separable filter. For each axis, a table gives every output pixel a
 * fixed number of source indices, already resolved through the edge mode, with normalised weights
 * taken from a built-in kernel by filter number or from the caller's kernel and radius. Input rows
 * are decoded to float (linearised for sRGB, premultiplied for straight alpha) and filtered
 * horizontally into a small row cache. Each output row is then the weighted sum of cached rows,
 * encoded back to the sample type. Work buffers come from allocateMemory and are freed before
 * returning; the result is the caller's buffer or a std::malloc block.
 */
#include "vimora/resize.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "vimora/memory.h"

namespace vimora {

// ---------------------------------------------------------------------------
// Kernels. x is a signed distance; results are 32-bit floats.

namespace {

// Lanczos and mks2013 treat distances at or below this as the centre, so Lanczos never evaluates
// 0/0 there.
constexpr float kEpsilon = 1.1754944e-38f;  // smallest normal float
constexpr float kPi = 3.1415927f;

// Trapezoid: coverage of one pixel by the other. `scale` is the width of the
// narrower pixel relative to the wider one (at most 1).
float filterTrapezoid(float x, float scale, void*) {
    // With scale 0.5 the weight is 1 out to 0.25, falls linearly to 0 at 0.75 (0.5 at x = 0.5),
    // matching supportTrapezoid's radius of 0.75.
    x = std::fabs(x);
    const float half = scale * 0.5f;
    if (x >= 0.5f + half) return 0.0f;
    if (x <= 0.5f - half) return 1.0f;
    return (0.5f + half - x) / scale;
}
float supportTrapezoid(float scale, void*) { return 0.5f + scale * 0.5f; }

float filterTriangle(float x, float, void*) {
    x = std::fabs(x);
    return x < 1.0f ? 1.0f - x : 0.0f;
}

float filterCubicBSpline(float x, float, void*) {
    x = std::fabs(x);
    // The two pieces meet at x = 1 with value 1/6 on both sides. At x = 0 the weight is 2/3, so
    // neighbouring samples always mix in.
    if (x < 1.0f) return (4.0f + x * x * (3.0f * x - 6.0f)) / 6.0f;
    if (x < 2.0f) return (8.0f + x * (-12.0f + x * (6.0f - x))) / 6.0f;
    return 0.0f;
}

float filterCatmullRom(float x, float, void*) {
    x = std::fabs(x);
    // Gives 1 at x = 0 and 0 at x = 1 and x = 2 from both pieces, so taps at whole-pixel distances
    // take nothing from neighbours.
    if (x < 1.0f) return 1.0f - x * x * (2.5f - 1.5f * x);
    if (x < 2.0f) return 2.0f - x * (4.0f + x * (0.5f * x - 2.5f));
    return 0.0f;
}

float filterMitchell(float x, float, void*) {  // B = C = 1/3
    x = std::fabs(x);
    // At x = 0 the weight is 16/18, and both pieces give 1/18 at x = 1.
    if (x < 1.0f) return (16.0f + x * x * (21.0f * x - 36.0f)) / 18.0f;
    if (x < 2.0f) return (32.0f + x * (-60.0f + x * (36.0f - 7.0f * x))) / 18.0f;
    return 0.0f;
}

float filterPoint(float x, float, void*) { return std::fabs(x) <= 0.5f ? 1.0f : 0.0f; }

float filterLanczos2(float x, float, void*) { return stbir__filter_lanczos(x, 2.0f); }
float filterLanczos25(float x, float, void*) { return stbir__filter_lanczos(x, 2.5f); }
float filterLanczos3(float x, float, void*) { return stbir__filter_lanczos(x, 3.0f); }
float filterLanczos4(float x, float, void*) { return stbir__filter_lanczos(x, 4.0f); }

float supportHalf(float, void*) { return 0.5f; }
float supportOne(float, void*) { return 1.0f; }
float supportTwo(float, void*) { return 2.0f; }

}  // namespace

float stbir__support_three(float, void*) { return 3.0f; }
float stbir__support_four(float, void*) { return 4.0f; }
float stbir__support_five(float, void*) { return 5.0f; }

// Computes a · sin(πx) · sin(πx/a) / (πx)², zero from |t| = a outward. For a = 4, the division by
// a is done as a multiply by 0.25.
float stbir__filter_lanczos(float t, float a) {
    const float x = std::fabs(t);
    if (x <= kEpsilon) return 1.0f;
    if (x >= a) return 0.0f;
    const float px = kPi * x;
    const float inner = a == 4.0f ? px * 0.25f : px / a;
    return a * std::sin(px) * std::sin(inner) / (px * px);
}

float stbir__filter_mk2013(float t, float, void*) {
    const float x = std::fabs(t);
    // Quadratic pieces meet at 0.5 with value 0.5. At t = 0, the taps at 0 and ±1 give 0.75 +
    // 0.125 + 0.125 = 1.
    if (x < 0.5f) return 0.75f - t * t;
    if (x < 1.5f) {
        const double d = static_cast<double>(x) - 1.5;
        return static_cast<float>(0.5 * d * d);
    }
    return 0.0f;
}

float stbir__filter_mks2013(float t, float, void*) {
    const float x = std::fabs(t);
    // At t = 0 the taps give 1.0625 + 2 × 0 − 2 × 0.03125 = 1, the negative part coming from the
    // outer piece between 1.5 and 2.5. Both inner pieces give 0.625 at 0.5.
    if (x <= kEpsilon) return 1.0625f;
    const double dx = x;
    if (x < 0.5f) return static_cast<float>(-7.0 * dx * dx * 0.25 + 1.0625);
    if (x < 1.5f) return static_cast<float>((4.0 * static_cast<double>(t * t) - 11.0 * dx + 7.0) * 0.25);
    if (x < 2.5f) {
        const double d = dx - 2.5;
        return static_cast<float>(-0.125 * d * d);
    }
    return 0.0f;
}

// Blends 86% of mks2013 with 14% of mk2013. Both are already zero from 2.5, so the early return
// changes no value.
float stbir__filter_mks2013_hs(float t, float scale, void* user) {
    if (std::fabs(t) >= 2.5f) return 0.0f;
    const float sharp = stbir__filter_mks2013(t, scale, user);
    const float soft = stbir__filter_mk2013(t, scale, user);
    return 0.86f * sharp + 0.14f * soft;
}

// Five pieces reach out to 4.5, which the radius of 5 in its support entry covers.
float stbir__filter_mks2021(float t, float, void*) {
    const float x = std::fabs(t), t2 = t * t;
    if (x < 0.5f) return 1.0017362f - 1.6597222f * t2;
    if (x < 1.5f) return (140.0f * t2 - 379.0f * x + 239.0f) / 144.0f;
    if (x < 2.5f) return (24.0f * t2 - 113.0f * x + 130.0f) / -144.0f;
    if (x < 3.5f) return (4.0f * t2 - 27.0f * x + 45.0f) / 144.0f;
    if (x < 4.5f) return (4.0f * t2 - 36.0f * x + 81.0f) / -1152.0f;
    return 0.0f;
}

// Indexed by filter number and read together with stbir__builtin_supports at the same index. That
// radius must cover every distance where the kernel is non-zero, e.g. 3 for Lanczos 2.5 and 5 for
// mks2021.
const stbir__kernel_callback stbir__builtin_kernels[15] = {
    nullptr,           filterTrapezoid,       filterTriangle,        filterCubicBSpline,     filterCatmullRom,
    filterMitchell,    filterLanczos2,        filterLanczos25,       filterLanczos3,         filterLanczos4,
    stbir__filter_mk2013, stbir__filter_mks2013_hs, stbir__filter_mks2013, stbir__filter_mks2021, filterPoint,
};

const stbir__support_callback stbir__builtin_supports[15] = {
    nullptr,           supportTrapezoid,      supportOne,            supportTwo,            supportTwo,
    supportTwo,        supportTwo,            stbir__support_three,  stbir__support_three,  stbir__support_four,
    stbir__support_three, stbir__support_three, stbir__support_three, stbir__support_five, supportHalf,
};

// The same size with a whole-pixel shift is point sampled, any other enlargement uses Catmull-Rom,
// and any reduction uses Mitchell. buildAxis always passes shift 0, so an unchanged axis becomes a
// point-sampled copy.
int stbir__default_filter(double scale, double shift) {
    if (scale >= 1.0) return (scale == 1.0 && shift == std::floor(shift)) ? STBIR_FILTER_POINT_SAMPLE : STBIR_FILTER_CATMULLROM;
    return STBIR_FILTER_MITCHELL;
}

// ---------------------------------------------------------------------------
// Weights

namespace {

// Contributors of one axis: for every output pixel `taps` source indices
// (already mapped through the edge mode; -1 for a zero edge) and weights.
struct Axis {
    // Entries per output pixel. index and weight each hold outN × taps values, with output j
    // starting at j × taps.
    int taps = 0;
    int* index = nullptr;
    float* weight = nullptr;
};

// Wrap: n = 5 and i = −1 give 4. Reflect: n = 4 gives 2 for i = 5 and 0 for i = −1. Any other mode
// clamps to 0 or n − 1, while the zero mode answers −1 for buildAxis to drop.
int mapEdge(int i, int n, stbir_edge edge) {
    if (i >= 0 && i < n) return i;
    switch (edge) {
        case STBIR_EDGE_ZERO: return -1;
        case STBIR_EDGE_WRAP: {
            int m = i % n;
            return m < 0 ? m + n : m;
        }
        case STBIR_EDGE_REFLECT: {
            // Mirror with the edge pixel repeated: -1 -> 0, n -> n - 1.
            const int period = 2 * n;
            int m = i % period;
            if (m < 0) m += period;
            return m < n ? m : period - 1 - m;
        }
        default: return i < 0 ? 0 : n - 1;
    }
}

// The kernel of one call: a table entry, or the caller's own (filter 15).
struct Kernel {
    stbir__kernel_callback kernel = nullptr;
    stbir__support_callback support = nullptr;
    void* user = nullptr;
};

bool buildAxis(Axis& axis, int inN, int outN, int filter, const Kernel& own, stbir_edge edge) {
    // scale is output pixels over input pixels: 100 → 50 gives 0.5 (reducing), and 50 → 100 gives
    // 2.
    const double scale = static_cast<double>(outN) / inN;
    if (filter == STBIR_FILTER_DEFAULT) filter = stbir__default_filter(scale, 0.0);
    const bool reducing = scale < 1.0;
    const float kernelScale = static_cast<float>(reducing ? scale : 1.0 / scale);  // narrower / wider pixel
    const bool isOwn = filter == STBIR_FILTER_OTHER;
    const stbir__kernel_callback kernel = isOwn ? own.kernel : stbir__builtin_kernels[filter];
    void* const user = isOwn ? own.user : nullptr;
    double support = isOwn ? own.support(kernelScale, user) : stbir__builtin_supports[filter](kernelScale, nullptr);
    // The comparison is false for NaN, so a NaN radius also fails here.
    if (!(support >= 0.0 && support <= double(1 << 24))) return false;  // a caller's NaN, negative or absurd radius
    // Reducing stretches the kernel over source pixels. 100 → 50 with Mitchell's radius 2 covers 4
    // source pixels, giving ceil(8) + 2 = 10 taps below.
    if (reducing) support /= scale;  // in source pixels
    // Point sampling ignores the table radius; 0.5 gives 3 taps, of which only the first is ever
    // weighted.
    if (filter == STBIR_FILTER_POINT_SAMPLE) support = 0.5;
    // An absurd reduction: refuse rather than allocate gigabytes.
    if (2.0 * support * outN > double(size_t(1) << 28)) return false;
    // Two taps beyond 2 × radius absorb the rounding of the window's start; 50 → 100 with radius 2
    // gives 6 taps per output pixel.
    const int taps = static_cast<int>(std::ceil(2.0 * support)) + 2;
    const size_t count = static_cast<size_t>(outN) * taps;
    axis.taps = taps;
    if (count > (size_t(1) << 28)) return false;
    axis.index = static_cast<int*>(allocateMemory(count * sizeof(int)));
    axis.weight = static_cast<float*>(allocateMemory(count * sizeof(float)));
    // On failure, any array already allocated stays in axis; stbir_resize releases both axes at
    // its end in every case.
    if (!axis.index || !axis.weight) return false;

    for (int j = 0; j < outN; ++j) {
        int* idx = axis.index + static_cast<size_t>(j) * taps;
        float* w = axis.weight + static_cast<size_t>(j) * taps;
        const double center = (j + 0.5) / scale;  // in source pixels, 0 at the left edge
        if (filter == STBIR_FILTER_POINT_SAMPLE) {
            int i = static_cast<int>(std::floor(center));
            idx[0] = i < inN ? i : inN - 1;  // always inside: the center lies in 0..inN
            w[0] = 1.0f;
            // Unused taps point at pixel 0 with weight 0, so every entry stays a valid index.
            for (int k = 1; k < taps; ++k) idx[k] = 0, w[k] = 0.0f;
            continue;
        }
        // Output 0 of 50 → 100 has centre 0.25, so its taps are source pixels −3 to 2 at distances
        // −2.75 to 2.25. The outer two lie beyond radius 2 and get weight 0.
        const int first = static_cast<int>(std::floor(center - support - 0.5));
        double sum = 0.0;
        for (int k = 0; k < taps; ++k) {
            const int i = first + k;
            double t = (i + 0.5) - center;
            // When reducing, distances go back to output pixels before the kernel sees them, and
            // the cut-off uses the kernel's own radius.
            if (reducing) t *= scale;
            float weight = std::fabs(t) <= (reducing ? support * scale : support) ? kernel(static_cast<float>(t), kernelScale, user) : 0.0f;
            idx[k] = mapEdge(i, inN, edge);
            w[k] = weight;
            sum += weight;
        }
        // Normalise so a flat input stays flat; zero-edge taps keep their
        // share of the sum and then contribute nothing.
        const float inverse = sum != 0.0 ? static_cast<float>(1.0 / sum) : 0.0f;
        // A zero weight sum leaves every weight 0. Index 0 replaces −1 so later reads stay in
        // range, with weight already 0; the in-range weights then sum below 1, and that border
        // fades toward zero.
        for (int k = 0; k < taps; ++k) {
            w[k] *= inverse;
            if (idx[k] < 0) w[k] = 0.0f, idx[k] = 0;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pixel encoding

float srgbToLinear(float v) {
    // The sRGB transfer curve: a linear segment up to 0.04045 and a 2.4 power above it, so 0.5
    // maps to about 0.214.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Rebiasing the exponent from 15 to 127 adds 112. The smallest subnormal 0x0001 shifts left ten
// times to reach bit 10, leaving exponent −9, so it becomes 2^(−9 + 112 − 127) = 2^−24.
float halfToFloat(uint16_t h) {
    const uint32_t sign = (h & 0x8000u) << 16;
    int exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    // An all-ones exponent is infinity or NaN, with the payload kept in the high mantissa bits.
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {  // subnormal half: normalise
            exponent = 1;
            while (!(mantissa & 0x400)) mantissa <<= 1, --exponent;
            mantissa &= 0x3FF;
            bits = sign | static_cast<uint32_t>(exponent + 112) << 23 | (mantissa << 13);
        }
    } else {
        bits = sign | static_cast<uint32_t>(exponent + 112) << 23 | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t floatToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t absBits = bits & 0x7FFFFFFFu;
    if (absBits >= 0x7F800000u) return sign | 0x7C00 | (absBits > 0x7F800000u ? 0x200 : 0);  // inf, NaN
    // At or above 65520 the value would round past 65504, the largest half, so it becomes
    // infinity.
    if (absBits >= 0x477FF000u) return sign | 0x7C00;                                       // overflow
    if (absBits < 0x38800000u) {                                                             // subnormal or 0
        // Below 2^−25 every value rounds to 0. Exactly 2^−25 ties between 0 and the smallest
        // subnormal, and the tie goes to the even value 0.
        if (absBits < 0x33000000u) return sign;
        // Half subnormals count units of 2^−24. The shift brings the float mantissa, implicit bit
        // included, down to that unit and rounds the dropped bits to nearest even.
        const int shift = 113 - static_cast<int>(absBits >> 23);
        uint32_t mantissa = (absBits & 0x7FFFFF) | 0x800000;
        uint32_t half = mantissa >> (shift + 13);
        uint32_t rest = mantissa & ((1u << (shift + 13)) - 1), midpoint = 1u << (shift + 12);
        if (rest > midpoint || (rest == midpoint && (half & 1))) ++half;
        return sign | static_cast<uint16_t>(half);
    }
    // Subtracting 112 << 23 rebiases the exponent, and 13 mantissa bits are dropped with round to
    // nearest even. A carry out of the mantissa raises the exponent; 1.0f gives 0x3C00.
    uint32_t half = ((absBits - 0x38000000u) >> 13);
    const uint32_t rest = absBits & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
    return sign | static_cast<uint16_t>(half);
}

// describe fills this once per call. The three tables are filled only for the sRGB types, and only
// those paths read them.
struct Format {
    int channels;
    int alpha;       // index of the alpha channel, -1 for none
    bool weighted;   // straight alpha: filter premultiplied
    stbir_datatype type;
    // srgbColour covers both sRGB types; srgbAlpha holds only for the one whose alpha also follows
    // the curve.
    bool srgbColour, srgbAlpha;
    float toLinear[256];      // sRGB byte -> linear
    float thresholds[255];    // linear values halfway between sRGB codes
    uint8_t guess[4096];      // code for linear values in 4096 steps
};

// Both tables are indexed by layout and give the channel count and alpha position. Layouts past
// STBIR_AR that have alpha are filtered as stored, without premultiplying. An out-of-range layout
// or type makes stbir_resize fail.
bool describe(Format& f, stbir_pixel_layout layout, stbir_datatype type) {
    static const int8_t channels[17] = {3, 1, 2, 3, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 2, 2};
    static const int8_t alpha[17] = {-1, -1, -1, -1, 3, -1, 3, 0, 0, 1, 0, 3, 3, 0, 0, 1, 0};
    if (layout < 0 || layout > 16 || type < 0 || type > 5) return false;
    f.channels = channels[layout];
    f.alpha = alpha[layout];
    f.weighted = f.alpha >= 0 && layout <= STBIR_AR;
    f.type = type;
    f.srgbColour = type == STBIR_TYPE_UINT8_SRGB || type == STBIR_TYPE_UINT8_SRGB_ALPHA;
    f.srgbAlpha = type == STBIR_TYPE_UINT8_SRGB_ALPHA;
    if (f.srgbColour) {
        for (int i = 0; i < 256; ++i) f.toLinear[i] = srgbToLinear(i / 255.0f);
        for (int i = 0; i < 255; ++i) f.thresholds[i] = srgbToLinear((i + 0.5f) / 255.0f);
        int code = 0;
        // code only grows with i, so one pass over the thresholds fills the table; guess[i] ends
        // as the count of thresholds below i / 4095.
        for (int i = 0; i < 4096; ++i) {
            const float v = i / 4095.0f;
            while (code < 255 && f.thresholds[code] < v) ++code;
            f.guess[i] = static_cast<uint8_t>(code);
        }
    }
    return true;
}

int bytesPerChannel(stbir_datatype type) {
    return type == STBIR_TYPE_FLOAT ? 4 : (type == STBIR_TYPE_UINT16 || type == STBIR_TYPE_HALF_FLOAT) ? 2 : 1;
}

// One row of input into float channels (premultiplied when weighted).
void decodeRow(const Format& f, const uint8_t* src, float* dst, int width) {
    const int n = width * f.channels;
    switch (f.type) {
        case STBIR_TYPE_UINT8:
            // Byte 128 becomes 128/255, about 0.502.
            for (int i = 0; i < n; ++i) dst[i] = src[i] * (1.0f / 255.0f);
            break;
        case STBIR_TYPE_UINT8_SRGB:
        case STBIR_TYPE_UINT8_SRGB_ALPHA:
            for (int i = 0; i < n; ++i) dst[i] = f.toLinear[src[i]];
            // The plain sRGB type runs alpha through the curve too and then overwrites it with the
            // linear value; the sRGB-alpha type leaves alpha on the curve.
            if (f.alpha >= 0 && !f.srgbAlpha)  // linear alpha
                for (int i = f.alpha; i < n; i += f.channels) dst[i] = src[i] * (1.0f / 255.0f);
            break;
        case STBIR_TYPE_UINT16:
            for (int i = 0; i < n; ++i) {
                uint16_t v;
                // memcpy reads the 16-bit sample at any alignment.
                std::memcpy(&v, src + 2 * i, 2);
                dst[i] = v * (1.0f / 65535.0f);
            }
            break;
        case STBIR_TYPE_FLOAT: std::memcpy(dst, src, static_cast<size_t>(n) * 4); break;
        case STBIR_TYPE_HALF_FLOAT:
            for (int i = 0; i < n; ++i) {
                uint16_t v;
                std::memcpy(&v, src + 2 * i, 2);
                dst[i] = halfToFloat(v);
            }
            break;
    }
    // Straight alpha is premultiplied before filtering, so a pixel of alpha 0 adds no colour to
    // its neighbours' sums.
    if (f.weighted) {
        for (int x = 0; x < width; ++x) {
            float* p = dst + x * f.channels;
            const float a = p[f.alpha];
            for (int c = 0; c < f.channels; ++c)
                if (c != f.alpha) p[c] *= a;
        }
    }
}

// The sRGB code whose interval holds the linear value: a table over the
// linear range picks a candidate, the exact thresholds settle it (the
// table never errs by more than a step or two).
uint8_t encodeSrgb(const Format& f, float v) {
    // After these two tests v is below thresholds[254], which is under 1, so v × 4095 indexes
    // guess within 0..4094.
    if (!(v > f.thresholds[0])) return 0;  // also NaN
    if (v >= f.thresholds[254]) return 255;
    int k = f.guess[static_cast<int>(v * 4095.0f)];
    while (k < 255 && f.thresholds[k] < v) ++k;
    while (k > 0 && f.thresholds[k - 1] >= v) --k;
    return static_cast<uint8_t>(k);
}

// Callers add 0.5, so truncation rounds to nearest: 0.5 × 255 + 0.5 = 128. Negative values and NaN
// give 0, and anything at or above max gives max.
inline uint32_t saturate(float scaled, uint32_t max) {
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(max)) return max;
    return static_cast<uint32_t>(scaled);
}

// One row of float channels (divided by alpha when weighted) into output.
void encodeRow(const Format& f, float* src, uint8_t* dst, int width) {
    // Un-premultiplies in place, overwriting src. A pixel whose alpha is 0 or below gets colour 0
    // instead of a division by zero.
    if (f.weighted) {
        for (int x = 0; x < width; ++x) {
            float* p = src + x * f.channels;
            const float a = p[f.alpha];
            const float inverse = a > 0.0f ? 1.0f / a : 0.0f;
            for (int c = 0; c < f.channels; ++c)
                if (c != f.alpha) p[c] *= inverse;
        }
    }
    const int n = width * f.channels;
    switch (f.type) {
        case STBIR_TYPE_UINT8:
            for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(saturate(src[i] * 255.0f + 0.5f, 255));
            break;
        case STBIR_TYPE_UINT8_SRGB:
        case STBIR_TYPE_UINT8_SRGB_ALPHA:
            for (int i = 0; i < n; ++i) dst[i] = encodeSrgb(f, src[i]);
            if (f.alpha >= 0 && !f.srgbAlpha)  // linear alpha
                for (int i = f.alpha; i < n; i += f.channels)
                    dst[i] = static_cast<uint8_t>(saturate(src[i] * 255.0f + 0.5f, 255));
            break;
        case STBIR_TYPE_UINT16:
            for (int i = 0; i < n; ++i) {
                uint16_t v = static_cast<uint16_t>(saturate(src[i] * 65535.0f + 0.5f, 65535));
                std::memcpy(dst + 2 * i, &v, 2);
            }
            break;
        // Float output is copied without clamping; half output goes through floatToHalf's
        // rounding.
        case STBIR_TYPE_FLOAT: std::memcpy(dst, src, static_cast<size_t>(n) * 4); break;
        case STBIR_TYPE_HALF_FLOAT:
            for (int i = 0; i < n; ++i) {
                uint16_t v = floatToHalf(src[i]);
                std::memcpy(dst + 2 * i, &v, 2);
            }
            break;
    }
}

// Horizontal pass of one decoded row. Taps [lo, hi) of each output pixel
// are the ones summed; the sum runs in tap order, one multiply and one add
// per tap and channel, so every result is that of the plain loop.
template <int C>
void horizontal(const Axis& axis, const int* lo, const int* hi, const float* in, float* out, int outW, int channels) {
    // C is the channel count fixed at compile time; channels is read only when C is 0.
    const int taps = axis.taps;
    const int ch = C ? C : channels;
    for (int x = 0; x < outW; ++x) {
        const int* idx = axis.index + static_cast<size_t>(x) * taps;
        const float* w = axis.weight + static_cast<size_t>(x) * taps;
        // Four channels use one SSE register per pixel, with the same multiply then add per tap as
        // the scalar path.
        if constexpr (C == 4) {
            __m128 acc = _mm_setzero_ps();
            for (int k = lo[x]; k < hi[x]; ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(in + static_cast<size_t>(idx[k]) * 4)));
            _mm_storeu_ps(out + static_cast<size_t>(x) * 4, acc);
        } else {
            float acc[4] = {0, 0, 0, 0};
            for (int k = lo[x]; k < hi[x]; ++k) {
                const float* p = in + static_cast<size_t>(idx[k]) * ch;
                for (int c = 0; c < ch; ++c) acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < ch; ++c) out[static_cast<size_t>(x) * ch + c] = acc[c];
        }
    }
}

// The taps each output pixel sums: all of them, or, when every input
// value is finite (integer data), without the zero weights at either end
// (adding a product of zero and a finite value changes no sum).
void tapRanges(const Axis& axis, int outN, bool trim, int* lo, int* hi) {
    // Weights [0, 0, 0.2, 0.6, 0.2, 0] give lo 2 and hi 5. The ranges are computed once from the
    // horizontal axis and shared by every input row.
    for (int j = 0; j < outN; ++j) {
        const float* w = axis.weight + static_cast<size_t>(j) * axis.taps;
        int a = 0, b = axis.taps;
        if (trim) {
            while (a < b && w[a] == 0.0f) ++a;
            while (b > a && w[b - 1] == 0.0f) --b;
        }
        lo[j] = a;
        hi[j] = b;
    }
}

// Weighted sum of rows into `row` (cleared first): row += weight x src,
// in tap order.
void accumulateRow(float* row, const float* src, float weight, size_t n) {
    // Handles four floats per SSE step and the tail one at a time; each element gets the same
    // single multiply and add either way.
    const __m128 wv = _mm_set1_ps(weight);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(row + i, _mm_add_ps(_mm_loadu_ps(row + i), _mm_mul_ps(wv, _mm_loadu_ps(src + i))));
    for (; i < n; ++i) row[i] += weight * src[i];
}

}  // namespace

void* stbir_resize(const void* input_pixels, int input_w, int input_h, int input_stride_in_bytes,
                   void* output_pixels, int output_w, int output_h, int output_stride_in_bytes,
                   stbir_pixel_layout pixel_layout, stbir_datatype data_type, stbir_edge edge,
                   stbir_filter filter) {
    // Passes no caller kernel, so filter 15 fails the pairing test in the full overload.
    return stbir_resize(input_pixels, input_w, input_h, input_stride_in_bytes, output_pixels, output_w, output_h,
                        output_stride_in_bytes, pixel_layout, data_type, edge, filter, nullptr, nullptr, nullptr);
}

void* stbir_resize(const void* input_pixels, int input_w, int input_h, int input_stride_in_bytes,
                   void* output_pixels, int output_w, int output_h, int output_stride_in_bytes,
                   stbir_pixel_layout pixel_layout, stbir_datatype data_type, stbir_edge edge,
                   stbir_filter filter, stbir__kernel_callback kernel, stbir__support_callback support,
                   void* user_data) {
    if (!input_pixels || input_w <= 0 || input_h <= 0 || output_w <= 0 || output_h <= 0) return nullptr;
    if (filter < 0 || filter > STBIR_FILTER_OTHER || edge < 0 || edge > 3) return nullptr;
    // The caller's own functions come together, and only under number 15.
    const bool own = kernel != nullptr && support != nullptr;
    // A kernel without a support (or the reverse), or a pair given with any other filter number,
    // is refused.
    if (own != (filter == STBIR_FILTER_OTHER) || (!own && (kernel || support))) return nullptr;
    const Kernel ownKernel{kernel, support, user_data};
    if (input_stride_in_bytes < 0 || output_stride_in_bytes < 0) return nullptr;
    if (input_w > (1 << 24) || input_h > (1 << 24) || output_w > (1 << 24) || output_h > (1 << 24)) return nullptr;
    // Format carries about 6 KB of tables in allocated memory; every exit after this point frees
    // it.
    Format* format = static_cast<Format*>(allocateMemory(sizeof(Format)));
    if (!format) return nullptr;
    if (!describe(*format, pixel_layout, data_type)) {
        freeMemory(format);
        return nullptr;
    }
    const Format& f = *format;
    const int64_t pixelBytes = static_cast<int64_t>(f.channels) * bytesPerChannel(data_type);
    // A zero stride means packed rows: 100 RGBA 8-bit pixels give 400 bytes.
    const int64_t inStride = input_stride_in_bytes ? input_stride_in_bytes : input_w * pixelBytes;
    const int64_t outStride = output_stride_in_bytes ? output_stride_in_bytes : output_w * pixelBytes;
    if ((input_stride_in_bytes && input_stride_in_bytes < input_w * pixelBytes) ||
        (output_stride_in_bytes && output_stride_in_bytes < output_w * pixelBytes)) {
        freeMemory(format);
        return nullptr;
    }
    const int64_t tmpFloats = static_cast<int64_t>(output_w) * f.channels * input_h;
    const int64_t outBytes = outStride * output_h;
    // The 2^34-byte output limit applies only when this call allocates the output itself.
    if (tmpFloats > (int64_t(1) << 32) || (!output_pixels && outBytes > (int64_t(1) << 34))) {
        freeMemory(format);
        return nullptr;
    }

    Axis ax, ay;
    const bool axisOk = buildAxis(ax, input_w, output_w, filter, ownKernel, edge) &&
                        buildAxis(ay, input_h, output_h, filter, ownKernel, edge);
    // Horizontally filtered input rows are kept in a cache of `slots`
    // rows, input row r in slot r mod slots, filled as the output rows ask
    // for them. The rows one output row reads are consecutive (clamped at
    // the edges), at most `taps` of them, so with `taps` slots and the
    // windows moving down every input row is filtered once; rows that wrap
    // or reflect at an edge may be filtered again, with the same result.
    const int slots = axisOk ? (ay.taps < input_h ? ay.taps : input_h) : 0;
    // Only integer inputs allow trimming zero-weight taps. Float and half data can hold infinity
    // or NaN, where 0 × infinity is NaN and would change the sum.
    const bool finite = data_type == STBIR_TYPE_UINT8 || data_type == STBIR_TYPE_UINT8_SRGB ||
                        data_type == STBIR_TYPE_UINT8_SRGB_ALPHA || data_type == STBIR_TYPE_UINT16;
    const size_t tmpRow = static_cast<size_t>(output_w) * f.channels;
    float* row = static_cast<float*>(allocateMemory(tmpRow * 4));
    float* decoded = static_cast<float*>(allocateMemory(static_cast<size_t>(input_w) * f.channels * 4));
    // With a failed axis, slots is 0 and a one-row size is used. The cache is then never read,
    // because the filtering loop runs only when ready is true.
    float* tmp = static_cast<float*>(allocateMemory(static_cast<size_t>(slots > 0 ? slots : 1) * tmpRow * 4));
    int* slotRow = static_cast<int*>(allocateMemory(static_cast<size_t>(slots > 0 ? slots : 1) * sizeof(int)));
    int* ranges = static_cast<int*>(allocateMemory(static_cast<size_t>(output_w) * 2 * sizeof(int)));
    uint8_t* out = static_cast<uint8_t*>(output_pixels);
    bool allocated = false;
    const bool ready = axisOk && row && decoded && tmp && slotRow && ranges;
    if (!out && ready) {
        // The returned block comes from std::malloc rather than allocateMemory.
        out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(outBytes)));
        allocated = true;
    }
    if (ready && out) {
        const uint8_t* in = static_cast<const uint8_t*>(input_pixels);
        int* lo = ranges;
        int* hi = ranges + output_w;
        tapRanges(ax, output_w, finite, lo, hi);
        // −1 marks an empty slot, since no input row has that number.
        for (int s = 0; s < slots; ++s) slotRow[s] = -1;
        auto filtered = [&](int y) -> const float* {
            // Input row y lives in slot y mod slots: with 4 slots, rows 3 and 7 share slot 3, and
            // row 7 replaces row 3 once an output row asks for it.
            const int s = y % slots;
            float* dst = tmp + static_cast<size_t>(s) * tmpRow;
            if (slotRow[s] == y) return dst;
            // decoded is a single scratch row reused by each call; its contents matter only until
            // horizontal returns.
            decodeRow(f, in + y * inStride, decoded, input_w);
            switch (f.channels) {
                case 1: horizontal<1>(ax, lo, hi, decoded, dst, output_w, 1); break;
                case 2: horizontal<2>(ax, lo, hi, decoded, dst, output_w, 2); break;
                case 3: horizontal<3>(ax, lo, hi, decoded, dst, output_w, 3); break;
                default: horizontal<4>(ax, lo, hi, decoded, dst, output_w, 4); break;
            }
            slotRow[s] = y;
            return dst;
        };
        // For each output row: clear it, add the weighted cached rows in tap order, then encode
        // into the output at its stride.
        for (int y = 0; y < output_h; ++y) {
            const int* idx = ay.index + static_cast<size_t>(y) * ay.taps;
            const float* w = ay.weight + static_cast<size_t>(y) * ay.taps;
            std::memset(row, 0, tmpRow * 4);
            for (int k = 0; k < ay.taps; ++k) {
                // Skipping zero weights also keeps the unused point-sampling taps and the dropped
                // zero-edge taps from filtering rows nobody reads.
                if (w[k] == 0.0f) continue;
                accumulateRow(row, filtered(idx[k]), w[k], tmpRow);
            }
            encodeRow(f, row, out + y * outStride, output_w);
        }
    } else if (allocated) {
        std::free(out);
        out = nullptr;
    } else {
        out = nullptr;
    }
    // Both axes are released here whatever buildAxis returned, covering any arrays it allocated
    // before failing.
    freeMemory(ax.index);
    freeMemory(ax.weight);
    freeMemory(ay.index);
    freeMemory(ay.weight);
    freeMemory(row);
    freeMemory(decoded);
    freeMemory(tmp);
    freeMemory(slotRow);
    freeMemory(ranges);
    freeMemory(format);
    return out;
}

}  // namespace vimora
