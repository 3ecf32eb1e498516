// Pins the resampler's filter table (the added kernels' values, the default
// choice per axis) and its results against a direct double-precision sum of
// the same kernel, for the layouts and data types the editor uses; and the
// caller's own kernel (filter 15) against a table entry and a box by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vimora/resize.h"

using namespace vimora;

TEST(ResizeKernels, DocumentedValues) {
    struct Case {
        int filter;
        float t, want;
    };
    const Case cases[] = {
        {11, 0.0f, 1.01875f},  {11, 1.0f, 0.0175f},   {11, -1.0f, 0.0175f}, {11, 2.0f, -0.026875f},
        {11, -2.0f, -0.026875f}, {11, 2.5f, 0.0f},    {11, 3.0f, 0.0f},     {13, 0.0f, 1.0017362f},
        {13, 4.5f, 0.0f},      {13, 5.0f, 0.0f},      {10, 1.0f, 0.125f},   {10, -1.0f, 0.125f},
        {10, 0.0f, 0.75f},     {12, 0.0f, 1.0625f},   {12, 1.0f, 0.0f},     {12, 2.0f, -0.03125f},
        {6, 0.0f, 1.0f},       {7, 0.0f, 1.0f},       {8, 0.0f, 1.0f},      {9, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(stbir__builtin_kernels[c.filter](c.t, 1.0f, nullptr), c.want, 1e-6f) << c.filter << " at " << c.t;
    // Lanczos: zero at every other whole number inside the support.
    for (int f = 6; f <= 9; ++f)
        for (int t = 1; t <= 4; ++t) EXPECT_NEAR(stbir__builtin_kernels[f](float(t), 1.0f, nullptr), 0.0f, 1e-6f) << f;
    const float supports[15] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 4, 3, 3, 3, 5, 0.5f};
    for (int f = 2; f < 15; ++f) EXPECT_EQ(stbir__builtin_supports[f](1.0f, nullptr), supports[f]) << f;
    // Point sampling lives at 14; 6..9 are not point sampling.
    EXPECT_EQ(stbir__builtin_kernels[14](0.7f, 1.0f, nullptr), 0.0f);
    EXPECT_NE(stbir__builtin_kernels[6](0.7f, 1.0f, nullptr), 0.0f);
}

TEST(ResizeKernels, DefaultFilterPerAxis) {
    EXPECT_EQ(stbir__default_filter(1.0, 0.0), STBIR_FILTER_POINT_SAMPLE);
    EXPECT_EQ(stbir__default_filter(1.0, 0.5), STBIR_FILTER_CATMULLROM);
    EXPECT_EQ(stbir__default_filter(2.0, 0.0), STBIR_FILTER_CATMULLROM);
    EXPECT_EQ(stbir__default_filter(0.5, 0.0), STBIR_FILTER_MITCHELL);
}

namespace {

// Direct separable reference in double: weights from the same kernel table,
// normalised, clamped edges, no alpha weighting.
std::vector<double> reference(const std::vector<float>& in, int iw, int ih, int ow, int oh, int ch, int filter) {
    // Builds, for each of outN output pixels, a list of (clamped source index, weight) taps. When
    // reducing (scale < 1) the kernel is stretched: offsets t are multiplied by scale and the
    // support is divided by it, so it spans more source pixels. Example: 23 to 9 gives scale 9/23
    // ≈ 0.391, so a support of 3 reaches about 7.7 source pixels each side.
    auto weights = [&](int inN, int outN, std::vector<std::vector<std::pair<int, double>>>& out) {
        double scale = double(outN) / inN;
        // Filter 0 picks the default separately for each axis, so 23x17 to 35x8 enlarges the width
        // (Catmull-Rom) while reducing the height (Mitchell).
        int f = filter ? filter : stbir__default_filter(scale, 0);
        // The kernel's scale argument is at most 1: the scale itself when reducing, its reciprocal
        // when enlarging.
        float ks = float(scale < 1 ? scale : 1 / scale);
        double support = stbir__builtin_supports[f](ks, nullptr) / (scale < 1 ? scale : 1);
        out.assign(outN, {});
        for (int j = 0; j < outN; ++j) {
            // Output pixel j's centre in source coordinates. Example: 23 to 41 gives scale ≈
            // 1.783, so j = 0 centres at 0.5 / 1.783 ≈ 0.280.
            double center = (j + 0.5) / scale, sum = 0;
            std::vector<std::pair<int, double>> taps;
            // The range runs one pixel past the support on each side so rounding never drops a
            // tap; taps outside the support get weight 0 below.
            for (int i = int(std::floor(center - support - 1)); i <= int(std::ceil(center + support + 1)); ++i) {
                double t = (i + 0.5 - center) * (scale < 1 ? scale : 1);
                double w = std::fabs(t) <= support * (scale < 1 ? scale : 1) ? stbir__builtin_kernels[f](float(t), ks, nullptr) : 0;
                // Clamping the index gives clamped edges: a tap at -1 or -2 adds its weight to
                // pixel 0.
                taps.push_back({std::min(std::max(i, 0), inN - 1), w});
                sum += w;
            }
            // Normalising makes the weights sum to one, so a flat input stays flat whatever the
            // kernel's own sum.
            for (auto& tap : taps) tap.second /= sum;
            out[j] = taps;
        }
    };
    std::vector<std::vector<std::pair<int, double>>> wx, wy;
    weights(iw, ow, wx);
    weights(ih, oh, wy);
    // tmp holds the horizontal pass, ow columns by ih rows with interleaved channels; the vertical
    // pass then reads it down each column.
    std::vector<double> tmp(size_t(ow) * ih * ch), out(size_t(ow) * oh * ch);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < ch; ++c) {
                double acc = 0;
                for (auto& tap : wx[x]) acc += tap.second * in[(size_t(y) * iw + tap.first) * ch + c];
                tmp[(size_t(y) * ow + x) * ch + c] = acc;
            }
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < ch; ++c) {
                double acc = 0;
                for (auto& tap : wy[y]) acc += tap.second * tmp[(size_t(tap.first) * ow + x) * ch + c];
                out[(size_t(y) * ow + x) * ch + c] = acc;
            }
    return out;
}

}  // namespace

// Random values in [0, 1] are resized with every filter from 0 (default) to 13 to larger, smaller,
// same and mixed sizes. The float results must stay within 2e-5 of the double sum. The 4CHANNEL
// layout keeps alpha from weighting colour, matching the reference.
TEST(Resize, MatchesDirectSumForEveryFilter) {
    std::mt19937 rng(3);
    const int iw = 23, ih = 17;
    std::vector<float> in(size_t(iw) * ih * 4);
    for (float& v : in) v = float(rng() % 1000) / 999.0f;
    const int sizes[][2] = {{41, 29}, {9, 7}, {23, 17}, {35, 8}};
    for (int filter = 0; filter <= 13; ++filter) {
        for (auto& s : sizes) {
            std::vector<float> out(size_t(s[0]) * s[1] * 4);
            // Success returns the output pointer; the reference reads rows packed back to back.
            ASSERT_EQ(stbir_resize(in.data(), iw, ih, 0, out.data(), s[0], s[1], 0, STBIR_4CHANNEL, STBIR_TYPE_FLOAT,
                                   STBIR_EDGE_CLAMP, stbir_filter(filter)),
                      out.data());
            std::vector<double> want = reference(in, iw, ih, s[0], s[1], 4, filter);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], want[i], 2e-5) << "filter " << filter << " size " << s[0] << "x" << s[1] << " at " << i;
        }
    }
}

// A flat picture must stay flat for every filter, edge mode, 8-bit type and layout. A same-size
// resize with the default filter must copy the bytes exactly. sRGB point sampling must give back
// every code.
TEST(Resize, FlatStaysFlatAndPointCopies) {
    const int iw = 13, ih = 11;
    std::vector<uint8_t> flat(size_t(iw) * ih * 4);
    // Every pixel is (90, 91, 92, 200): distinct channels catch swaps, and alpha below 255 makes
    // the RGBA layout weight by alpha.
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = uint8_t(i % 4 == 3 ? 200 : 90 + i % 4);
    for (int filter = 0; filter <= 14; ++filter)
        for (int edge = 0; edge < 4; ++edge)
            for (stbir_datatype type : {STBIR_TYPE_UINT8, STBIR_TYPE_UINT8_SRGB})
                for (stbir_pixel_layout layout : {STBIR_RGBA, STBIR_4CHANNEL}) {
                    // With a null output the call returns a buffer, which the test releases with
                    // std::free.
                    uint8_t* out = static_cast<uint8_t*>(stbir_resize(flat.data(), iw, ih, 0, nullptr, 29, 5, 0, layout,
                                                                     type, stbir_edge(edge), stbir_filter(filter)));
                    ASSERT_NE(out, nullptr);
                    // With zero outside the edges fade (or ring); the others stay flat.
                    for (int i = 0; edge != STBIR_EDGE_ZERO && i < 29 * 5 * 4; ++i)
                        ASSERT_EQ(out[i], flat[i % 4]) << filter << " " << edge;
                    std::free(out);
                }
    // Scale 1 with the default filter is point sampling: an exact copy.
    std::vector<uint8_t> noise(size_t(iw) * ih * 4), out(noise.size());
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37);
    stbir_resize(noise.data(), iw, ih, 0, out.data(), iw, ih, 0, STBIR_4CHANNEL, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP,
                 STBIR_FILTER_DEFAULT);
    EXPECT_EQ(out, noise);
    // sRGB data goes to linear and back exactly, every code.
    std::vector<uint8_t> codes(256 * 4), back(codes.size());
    // Pixel i holds code i in all four channels, so the 256-wide row covers each 8-bit value once.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i / 4);
    stbir_resize(codes.data(), 256, 1, 0, back.data(), 256, 1, 0, STBIR_4CHANNEL, STBIR_TYPE_UINT8_SRGB, STBIR_EDGE_CLAMP,
                 STBIR_FILTER_POINT_SAMPLE);
    EXPECT_EQ(back, codes);
}

TEST(Resize, AlphaWeightingKeepsHiddenColourOut) {
    // A transparent pixel with a wild colour between two opaque grey ones:
    // alpha-weighted RGBA never shows the hidden red; plain 4-channel does.
    uint8_t in[3 * 4] = {100, 100, 100, 255, 255, 0, 0, 0, 100, 100, 100, 255};
    uint8_t weighted[9 * 4], plain[9 * 4];
    // Both calls enlarge 3 to 9, so output pixel 4 centres at 4.5 / 3 = 1.5, exactly over the
    // transparent red source pixel.
    stbir_resize(in, 3, 1, 0, weighted, 9, 1, 0, STBIR_RGBA, STBIR_TYPE_UINT8_SRGB, STBIR_EDGE_CLAMP, STBIR_FILTER_MKS2013_HS);
    stbir_resize(in, 3, 1, 0, plain, 9, 1, 0, STBIR_4CHANNEL, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, STBIR_FILTER_MKS2013_HS);
    for (int x = 0; x < 9; ++x) {
        // Only pixels with some alpha are checked, because a fully transparent result has no
        // colour to compare.
        if (weighted[4 * x + 3] > 0) {
            EXPECT_NEAR(weighted[4 * x], 100, 1) << x;
            EXPECT_NEAR(weighted[4 * x + 1], 100, 1) << x;
        }
    }
    // plain[16] is the red channel of output pixel 4. Without alpha weighting, the kernel's peak
    // weight falls on the 255 there.
    EXPECT_GT(plain[4 * 4], 150);  // the middle output pixel shows the red
}

// Each call breaks one argument: zero width, layout 17, data type 6, filter 15 with no caller
// functions, and an input stride of 4 bytes for a row of two 8-bit RGBA pixels, which needs 8.
TEST(Resize, RefusesBadArguments) {
    uint8_t px[16] = {};
    EXPECT_EQ(stbir_resize(px, 0, 1, 0, px, 1, 1, 0, STBIR_RGBA, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX), nullptr);
    EXPECT_EQ(stbir_resize(px, 1, 1, 0, px, 1, 1, 0, stbir_pixel_layout(17), STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX), nullptr);
    EXPECT_EQ(stbir_resize(px, 1, 1, 0, px, 1, 1, 0, STBIR_RGBA, stbir_datatype(6), STBIR_EDGE_CLAMP, STBIR_FILTER_BOX), nullptr);
    EXPECT_EQ(stbir_resize(px, 1, 1, 0, px, 1, 1, 0, STBIR_RGBA, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, stbir_filter(15)), nullptr);
    EXPECT_EQ(stbir_resize(px, 2, 1, 4, px, 1, 1, 0, STBIR_RGBA, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX), nullptr);
}

// The exact bytes of a set of resizes, pinned: the pictures the editor shows
// are compared bit for bit, so a faster resampler must give the same bytes.
// Enlarging and reducing, every edge mode (reflected and wrapped edges read
// rows out of order), 8-bit, sRGB alpha-weighted, 16-bit and float data.
TEST(Resize, PinnedBytesAcrossLayoutsEdgesAndTypes) {
    struct Case {
        int iw, ih, ow, oh, layout, type, edge, filter;
        uint64_t digest;
    };
    const Case cases[] = {
        {37, 29, 56, 44, 5, 0, 0, 11, 0xd1411be04c9bf5a3ull},    // enlarging, plain 8-bit (the background)
        {80, 240, 120, 360, 5, 0, 0, 11, 0xce7a22f62acbe819ull}, // film-strip frames
        {32, 32, 48, 48, 4, 1, 0, 11, 0xd21d380ca97004e7ull},    // sRGB, alpha-weighted (the switches)
        {32, 32, 21, 19, 4, 1, 0, 11, 0x064d4d3edc9fe786ull},    // reducing, alpha-weighted
        {61, 47, 13, 9, 5, 0, 0, 11, 0xff37813e95c4e509ull},     // strong reduction
        {19, 23, 41, 37, 5, 0, 1, 11, 0xe4c0d7bd70149f24ull},    // reflected edges
        {19, 23, 41, 37, 5, 0, 2, 13, 0xb33e3ce818b6fb23ull},    // wrapped edges
        {19, 23, 7, 5, 5, 0, 2, 8, 0xc72b5924da103c6bull},       // wrapped, reducing
        {19, 23, 41, 37, 5, 0, 3, 11, 0x1858ba27503b2424ull},    // zero edges
        {29, 31, 43, 17, 5, 3, 0, 4, 0x89ddff528e29af73ull},     // 16-bit
        {29, 31, 43, 17, 4, 4, 1, 11, 0x2ba6d78469972b0full},    // float, alpha-weighted
        {17, 13, 17, 13, 5, 0, 0, 0, 0xc280a3bb46fa9546ull},     // same size, default filter
        {5, 3, 64, 2, 3, 2, 0, 12, 0xa793874f9a6c963bull},       // RGB from a tiny source
        {3, 1, 9, 1, 4, 1, 0, 11, 0x0954e912c26afdc2ull},        // one row
    };
    // Channel count per layout value, indexed by Case::layout: 4 and 5 give four channels, 3 gives
    // three.
    static const int channels[17] = {3, 1, 2, 3, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 2, 2};
    for (const Case& c : cases) {
        // Type 4 is float (4 bytes), types 3 and 5 take two bytes per channel, and the rest take
        // one.
        const int bytesPerChannel = c.type == 4 ? 4 : (c.type == 3 || c.type == 5) ? 2 : 1;
        // The seed depends only on iw and ow, so cases sharing both, such as the 19-to-41 ones,
        // get the same input.
        std::mt19937 rng(uint32_t(c.iw * 131 + c.ow));
        const size_t inBytes = size_t(c.iw) * c.ih * channels[c.layout] * bytesPerChannel;
        std::vector<uint8_t> in(inBytes);
        // Float input is drawn from [0, 1], because random bytes read as floats could form NaN or
        // huge values.
        if (c.type == 4) {
            std::vector<float> values(inBytes / 4);
            for (float& v : values) v = float(rng() % 1000) / 999.0f;
            std::memcpy(in.data(), values.data(), inBytes);
        } else {
            for (uint8_t& b : in) b = uint8_t(rng());
        }
        std::vector<uint8_t> out(size_t(c.ow) * c.oh * channels[c.layout] * bytesPerChannel);
        ASSERT_NE(stbir_resize(in.data(), c.iw, c.ih, 0, out.data(), c.ow, c.oh, 0, stbir_pixel_layout(c.layout),
                               stbir_datatype(c.type), stbir_edge(c.edge), stbir_filter(c.filter)),
                  nullptr);
        // FNV-1a 64-bit hash of the output bytes, compared with the pinned digest.
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : out) h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(h, c.digest) << c.iw << "x" << c.ih << " -> " << c.ow << "x" << c.oh << " layout " << c.layout
                               << " type " << c.type << " edge " << c.edge << " filter " << c.filter;
    }
}

// ---------------------------------------------------------------------------
// The caller's own kernel (filter 15).

namespace {

// Triangle 1 - |x| clamped at zero with support 1, meant to equal STBIR_FILTER_TRIANGLE; the scale
// argument is ignored.
float ownTriangle(float x, float, void*) { return std::max(0.0f, 1.0f - std::fabs(x)); }
float supportOfOne(float, void*) { return 1.0f; }
// Forwards to the table's own function, so the callback path is checked against the built-in entry
// with identical arithmetic.
float blendThroughTable(float x, float scale, void* user) { return stbir__filter_mks2013_hs(x, scale, user); }
float supportOfThree(float, void*) { return 3.0f; }

// A box of half-width *user: weight 1 strictly inside, 0 outside.
float box(float x, float, void* user) { return std::fabs(x) < *static_cast<float*>(user) ? 1.0f : 0.0f; }
// Reads the same user value as box, so the support always equals the box's half-width.
float boxSupport(float, void* user) { return *static_cast<float*>(user); }

}  // namespace

TEST(ResizeOwnKernel, GivesTheSameBytesAsTheTableEntryItEquals) {
    struct Kernel {
        const char* name;
        stbir__kernel_callback kernel;
        stbir__support_callback support;
        stbir_filter same;
    } kernels[] = {
        {"triangle written here", ownTriangle, supportOfOne, STBIR_FILTER_TRIANGLE},
        {"the blend through its function", blendThroughTable, supportOfThree, STBIR_FILTER_MKS2013_HS},
    };
    const int sizes[][2] = {{41, 29}, {9, 7}, {23, 17}, {35, 8}};
    const int iw = 23, ih = 17;
    std::mt19937 rng(5);
    std::vector<uint8_t> in(size_t(iw) * ih * 4);
    for (uint8_t& b : in) b = uint8_t(rng());
    for (const Kernel& k : kernels)
        for (auto& s : sizes)
            for (stbir_datatype type : {STBIR_TYPE_UINT8, STBIR_TYPE_UINT8_SRGB}) {
                SCOPED_TRACE(testing::Message() << k.name << " to " << s[0] << "x" << s[1] << " type " << type);
                // The buffers start with different fill bytes, so a byte left unwritten by either
                // call makes them differ.
                std::vector<uint8_t> own(size_t(s[0]) * s[1] * 4, 1), table(own.size(), 2);
                ASSERT_EQ(stbir_resize(in.data(), iw, ih, 0, own.data(), s[0], s[1], 0, STBIR_RGBA, type,
                                       STBIR_EDGE_REFLECT, STBIR_FILTER_OTHER, k.kernel, k.support, nullptr),
                          own.data());
                ASSERT_NE(stbir_resize(in.data(), iw, ih, 0, table.data(), s[0], s[1], 0, STBIR_RGBA, type,
                                       STBIR_EDGE_REFLECT, k.same),
                          nullptr);
                EXPECT_EQ(own, table);
            }
}

// A box half a pixel wide (of the wider pixels' grid) averages the source
// pixels each output pixel covers when reducing by a whole factor, and
// repeats each source pixel when enlarging by one. No case puts a tap on the
// box's edge.
TEST(ResizeOwnKernel, BoxKernelAveragesOrRepeatsByHand) {
    struct Case {
        const char* name;
        int iw, ih;
        std::vector<uint8_t> in;
        int ow, oh;
        std::vector<uint8_t> want;
    } cases[] = {
        {"4x4 to 2x2: means of 2x2 blocks", 4, 4,
         {10, 30, 200, 100,  //
          50, 70, 0, 100,    //
          1, 2, 3, 4,        //
          5, 8, 7, 10},
         2, 2,
         {40, 100,  // (10 + 30 + 50 + 70) / 4, (200 + 100 + 0 + 100) / 4
          4, 6}},   // (1 + 2 + 5 + 8) / 4, (3 + 4 + 7 + 10) / 4
        {"4x1 to 1x1: the mean of four", 4, 1, {0, 40, 80, 240}, 1, 1, {90}},
        {"2x2 to 4x4: each pixel twice each way", 2, 2, {9, 200, 77, 3}, 4, 4,
         {9, 9, 200, 200, 9, 9, 200, 200, 77, 77, 3, 3, 77, 77, 3, 3}},
    };
    // Reducing 4 to 2, source pixel 0 (centre 0.5) is 0.5 from output centre 1.0; times scale 0.5
    // that is 0.25, inside the box, while source pixel 2 gives 0.75, outside. Enlarging 2 to 4,
    // output 0 centres at 0.25, which is 0.25 from source 0 and 1.25 from source 1.
    float halfWidth = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0xEE fill makes any byte the resize leaves unwritten fail the comparison.
        std::vector<uint8_t> out(size_t(c.ow) * c.oh, 0xEE);
        ASSERT_EQ(stbir_resize(c.in.data(), c.iw, c.ih, 0, out.data(), c.ow, c.oh, 0, STBIR_1CHANNEL, STBIR_TYPE_UINT8,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_OTHER, box, boxSupport, &halfWidth),
                  out.data());
        EXPECT_EQ(out, c.want);
    }
}

// Every case must give nullptr: filter 15 missing a function, functions passed with a table filter
// or 16, or a support that is NaN, negative, infinite or far too large.
TEST(ResizeOwnKernel, RefusesIncompleteOrMisplacedFunctionsAndBadSupports) {
    struct Case {
        const char* name;
        stbir_filter filter;
        stbir__kernel_callback kernel;
        stbir__support_callback support;
        float radius;  // what boxSupport answers
    } cases[] = {
        {"15 without functions", STBIR_FILTER_OTHER, nullptr, nullptr, 0.5f},
        {"15 without a support", STBIR_FILTER_OTHER, box, nullptr, 0.5f},
        {"15 without a kernel", STBIR_FILTER_OTHER, nullptr, boxSupport, 0.5f},
        {"functions under a table number", STBIR_FILTER_MKS2013_HS, box, boxSupport, 0.5f},
        {"16", stbir_filter(16), box, boxSupport, 0.5f},
        {"NaN support", STBIR_FILTER_OTHER, box, boxSupport, NAN},
        {"negative support", STBIR_FILTER_OTHER, box, boxSupport, -1.0f},
        {"infinite support", STBIR_FILTER_OTHER, box, boxSupport, INFINITY},
        {"absurd support", STBIR_FILTER_OTHER, box, boxSupport, 1e30f},
    };
    uint8_t px[64] = {};
    for (const Case& c : cases) {
        // This per-case copy is passed as user data and is what boxSupport answers.
        float radius = c.radius;
        EXPECT_EQ(stbir_resize(px, 4, 4, 0, px, 2, 2, 0, STBIR_1CHANNEL, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, c.filter,
                               c.kernel, c.support, &radius),
                  nullptr)
            << c.name;
    }
}
