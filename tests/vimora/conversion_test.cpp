// Pins every pixel-type conversion to its formula: 8-bit straight types go
// through an 8-bit RGBA row (grey = red byte), everything else through float
// RGBA (grey = mean, premultiplied colour divided/multiplied by alpha), with
// float results saturated into the integer range and NaN read as 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vimora/image.h"
#include "vimora/memory.h"

using namespace vimora;

namespace {

// A pixel in straight float form, the common point the model converts every non-8-bit pair
// through.
struct RGBA {
    float r, g, b, a;
};

// The four 8-bit types with straight alpha or none; a pair of them converts by moving bytes, with
// no float step.
bool is8Straight(int t) { return t == l8 || t == la8 || t == rgb8 || t == rgba8; }

// Reads pixel i of a row as float RGBA, per the documented formula.
RGBA readFloat(int type, const uint8_t* row, int i) {
    // type % 3 selects the component depth: 0 is 8-bit, 1 is 16-bit, 2 is 32-bit float.
    const int bpp = pixelTypeSize(type), depth = type % 3, ch = pixelTypeChannels(type);
    const uint8_t* p = row + i * bpp;
    float c[4];
    for (int k = 0; k < ch; ++k) {
        // Integers are normalised to 0..1 by their maximum. Floats are copied as stored, NaN and
        // out-of-range values included; memcpy avoids unaligned reads.
        if (depth == 0) c[k] = p[k] / 255.0f;
        else if (depth == 1) { uint16_t v; std::memcpy(&v, p + 2 * k, 2); c[k] = v / 65535.0f; }
        else std::memcpy(&c[k], p + 4 * k, 4);
    }
    RGBA out;
    // One or two channels are grey, plus alpha, copied into r, g and b; a missing alpha reads as
    // 1.
    if (ch <= 2) out = {c[0], c[0], c[0], ch == 2 ? c[1] : 1.0f};
    else out = {c[0], c[1], c[2], ch == 4 ? c[3] : 1.0f};
    bool pm = type == lap8 || type == lap16 || type == lapf32 || type == rgbap8 || type == rgbap16 || type == rgbapf32;
    // Premultiplied sources divide colour by alpha to get straight colour; with alpha 0 the stored
    // colour is kept, avoiding a division by zero.
    if (pm && out.a != 0.0f) out.r /= out.a, out.g /= out.a, out.b /= out.a;
    return out;
}

// NaN and values at or below 0 give 0, values at or above max give max, and the rest is floored.
// Callers add 0.5 first, so the floor rounds to nearest: 0.5 * 255 + 0.5 = 128.0 gives 128.
double sat(double v, double max) { return std::isnan(v) || v <= 0 ? 0 : v >= max ? max : std::floor(v); }

// Expected components of the destination pixel as doubles.
std::vector<double> expected(int src, const uint8_t* row, int i, int dst) {
    const int ch = pixelTypeChannels(dst), depth = dst % 3;
    std::vector<double> out;
    // Between 8-bit straight types, grey takes the red byte, grey widens to r = g = b, and a
    // missing alpha becomes 255. For example, la8 {7, 9} gives rgba8 {7, 7, 7, 9}.
    if (is8Straight(src) && is8Straight(dst)) {
        const uint8_t* p = row + i * pixelTypeSize(src);
        int sc = pixelTypeChannels(src);
        double r = p[0], g = sc >= 3 ? p[1] : p[0], b = sc >= 3 ? p[2] : p[0];
        double a = sc == 2 ? p[1] : sc == 4 ? p[3] : 255;
        if (ch == 1) return {r};
        if (ch == 2) return {r, a};
        if (ch == 3) return {r, g, b};
        return {r, g, b, a};
    }
    RGBA v = readFloat(src, row, i);
    bool pm = dst == lap8 || dst == lap16 || dst == lapf32 || dst == rgbap8 || dst == rgbap16 || dst == rgbapf32;
    // Float destinations are returned unsaturated, so NaN and out-of-range values pass through.
    auto scale = [&](float x) -> double {
        if (depth == 0) return sat(x * 255.0f + 0.5f, 255);
        if (depth == 1) return sat(x * 65535.0f + 0.5f, 65535);
        return x;
    };
    if (ch <= 2) {
        // Grey is the mean of r, g and b, premultiplied first when the destination is. For
        // example, rgb16 {10, 20, 30} gives 60/65535 * 65535 / 3 + 0.5 = 20.5, floored to 20.
        float sum = v.r + v.g + v.b;
        if (pm) sum = sum * v.a;
        double grey = depth == 0 ? sat(sum * 255.0f / 3.0f + 0.5f, 255)
                                 : depth == 1 ? sat(sum * 65535.0f / 3.0f + 0.5f, 65535) : double(sum / 3.0f);
        out.push_back(grey);
        if (ch == 2) out.push_back(scale(v.a));
        return out;
    }
    // Premultiplied destinations multiply straight colour by alpha again. For example, rgbap8 {64,
    // 32, 0, 128} reads as red 64/128 = 0.5, and rgba8 red = floor(0.5 * 255 + 0.5) = 128.
    out = {scale(pm ? v.r * v.a : v.r), scale(pm ? v.g * v.a : v.g), scale(pm ? v.b * v.a : v.b)};
    if (ch == 4) out.push_back(scale(v.a));
    return out;
}

double readComponent(int type, const uint8_t* row, int i, int k) {
    const uint8_t* p = row + i * pixelTypeSize(type);
    // Returns component k in the destination's own units: the raw integer or the float.
    switch (type % 3) {
        case 0: return p[k];
        case 1: { uint16_t v; std::memcpy(&v, p + 2 * k, 2); return v; }
        default: { float v; std::memcpy(&v, p + 4 * k, 4); return v; }
    }
}

}  // namespace

TEST(Conversion, EveryPairFollowsItsFormula) {
    // A fixed seed gives the same images on every run.
    std::mt19937 rng(7);
    const int width = 37, height = 3;
    // Every src and dst in 0..17 are paired, 324 ordered pairs, each type with itself included.
    for (int src = 0; src < 18; ++src) {
        for (int dst = 0; dst < 18; ++dst) {
            Image image;
            image.type = src;
            image.width = width;
            image.height = height;
            image.layerCount = 1;
            // Rows are packed with no padding, which the row offsets into copy below rely on.
            image.pitch = width * pixelTypeSize(src);
            image.allocation = image.data = static_cast<uint8_t*>(vimora::allocateMemory(size_t(image.pitch) * height));
            for (int i = 0; i < image.pitch * height; ++i) image.data[i] = uint8_t(rng());
            // Float sources are rewritten as floats, with the tests taken in order: i % 17 == 3
            // gives 1.7, i % 19 == 5 gives -0.4 and i % 23 == 7 gives NaN. The rest are multiples
            // of 0.0001 in 0..1.
            if (src % 3 == 2) {  // floats: mostly in 0..1, a few out of range, a NaN
                float* f = reinterpret_cast<float*>(image.data);
                for (int i = 0; i < image.pitch * height / 4; ++i)
                    f[i] = i % 17 == 3 ? 1.7f : i % 19 == 5 ? -0.4f : i % 23 == 7 ? NAN : (rng() % 10001) / 10000.0f;
            }
            // convertTo changes image.data, so the expected values are computed from this copy.
            std::vector<uint8_t> copy(image.data, image.data + image.pitch * height);
            ASSERT_TRUE(image.convertTo(PixelType(dst), 0)) << src << "->" << dst;
            ASSERT_EQ(image.type, dst);
            for (int y = 0; y < height; ++y) {
                const uint8_t* srow = copy.data() + y * width * pixelTypeSize(src);
                const uint8_t* drow = image.data + ptrdiff_t(y) * image.pitch;
                for (int x = 0; x < width; ++x) {
                    // Identity pairs get no model; the bytewise comparison below requires every
                    // bit, NaN payloads included, to survive.
                    std::vector<double> want = src == dst ? std::vector<double>() : expected(src, srow, x, dst);
                    for (size_t k = 0; k < want.size(); ++k) {
                        double got = readComponent(dst, drow, x, int(k));
                        // Any NaN matches a NaN expectation, because EXPECT_EQ never holds for
                        // NaN.
                        if (std::isnan(want[k])) {
                            EXPECT_TRUE(std::isnan(got)) << src << "->" << dst;
                        } else {
                            // Compared exactly, with no tolerance, so any rounding that differs
                            // from the model fails.
                            EXPECT_EQ(got, want[k]) << src << "->" << dst << " x " << x << " k " << k;
                        }
                    }
                    if (src == dst) {
                        EXPECT_EQ(std::memcmp(drow + x * pixelTypeSize(dst), srow + x * pixelTypeSize(src), pixelTypeSize(src)), 0);
                    }
                }
            }
            vimora::freeMemory(image.allocation);
        }
    }
}

TEST(Conversion, DocumentedExamples) {
    struct Case {
        int src;
        std::vector<uint8_t> pixel;
        int dst;
        std::vector<double> want;
    };
    auto u16 = [](std::initializer_list<uint16_t> v) {
        std::vector<uint8_t> bytes(v.size() * 2);
        std::memcpy(bytes.data(), v.begin(), bytes.size());
        return bytes;
    };
    // Each case pins one formula on a single pixel: grey from the red byte, a 16-bit grey mean,
    // premultiplied to straight, and grey with alpha widened.
    const Case cases[] = {
        {rgb8, {10, 20, 30}, l8, {10}},
        {rgb16, u16({10, 20, 30}), l16, {20}},
        {rgbap8, {64, 32, 0, 128}, rgba8, {128, 64, 0, 128}},
        {la8, {7, 9}, rgba8, {7, 7, 7, 9}},
    };
    for (const Case& c : cases) {
        Image image;
        image.type = c.src;
        image.width = image.height = image.layerCount = 1;
        // A 1x1 image, so the pitch is one pixel's size.
        image.pitch = pixelTypeSize(c.src);
        image.allocation = image.data = static_cast<uint8_t*>(vimora::allocateMemory(c.pixel.size()));
        std::memcpy(image.data, c.pixel.data(), c.pixel.size());
        ASSERT_TRUE(image.convertTo(PixelType(c.dst), 0));
        for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(readComponent(c.dst, image.data, 0, int(k)), c.want[k]);
        vimora::freeMemory(image.allocation);
    }
}
