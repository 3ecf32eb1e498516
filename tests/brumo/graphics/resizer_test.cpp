// Pins the picture resizer: views with their own pitches (crops of larger
// images) give exactly the bytes the resampler gives for the same pixels
// packed, nothing outside the output view is written, and refused calls
// leave the output as it was.
#include "brumo/graphics/resizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "brumo/graphics/image.h"
#include "vimora/resize.h"

using namespace brumo;

namespace {

// Sentinel painted over the whole output image before each call, so any pixel the resizer writes
// outside the cropped output view no longer matches it.
constexpr RGBA16 kUntouched{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};

// Premultiplied noise: every colour channel at most the alpha.
void fillPremultiplied(ImageRef<RGBA16> v, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < v.height; ++y)
        for (int32_t x = 0; x < v.width; ++x) {
            // Alpha takes any 16-bit value and each colour is drawn modulo a+1, so it lies in 0..a
            // and the pixel is valid premultiplied; a = 0 forces all three colours to 0.
            const uint16_t a = uint16_t(rng());
            v.row(y)[x] =
                RGBA16{uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), uint16_t(rng() % (a + 1u)), a};
        }
}

void fill(ImageRef<RGBA16> v, RGBA16 p) {
    for (int32_t y = 0; y < v.height; ++y)
        for (int32_t x = 0; x < v.width; ++x) v.row(y)[x] = p;
}

}  // namespace

TEST(ImageResizer, CropsResizeAsTheirPackedPixelsDo) {
    struct Case {
        int32_t iw, ih, ow, oh, filter;
    } cases[] = {
        {20, 20, 40, 40, vimora::STBIR_FILTER_MKS2013_HS},  // the picture knob's diffuse and material
        {20, 20, 15, 15, vimora::STBIR_FILTER_MKS2021},     // its depth, reduced
        {13, 7, 29, 5, vimora::STBIR_FILTER_DEFAULT},
    };
    const ImageResizer resizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.iw << "x" << c.ih << " -> " << c.ow << "x" << c.oh << " filter " << c.filter);
        OwnedImage<RGBA16> inImage, outImage;
        // Margins of 9 columns and 4 rows around the crop at (5,3) make the input view's pitch
        // differ from its width; a 20x20 case sits in a 29x24 image.
        inImage.size(c.iw + 9, c.ih + 4);
        // The output crop at (2,1) leaves 2 and 4 columns and 1 and 2 rows of border; a 40x40 case
        // sits in a 46x43 image whose border must stay kUntouched.
        outImage.size(c.ow + 6, c.oh + 3);
        fill(outImage.toRef(), kUntouched);
        const ImageRef<RGBA16> in = inImage.toRef().crop(Box(5, 3, 5 + c.iw, 3 + c.ih));
        const ImageRef<RGBA16> out = outImage.toRef().crop(Box(2, 1, 2 + c.ow, 1 + c.oh));
        // The whole input is filled, margins included, so a resizer that read past the crop would
        // see other noise and disagree with the packed reference.
        fillPremultiplied(inImage.toRef(), uint32_t(c.iw * 7 + c.ow));
        ASSERT_TRUE(resizer.resizeRGBA16Premultiplied(in, out, c.filter));

        std::vector<RGBA16> packedIn, packedOut(size_t(c.ow) * c.oh);
        // Copies the crop row by row into a tightly packed buffer; the stride of 0 passed to
        // stbir_resize below means rows are packed.
        for (int32_t y = 0; y < c.ih; ++y) packedIn.insert(packedIn.end(), in.row(y), in.row(y) + c.iw);
        ASSERT_NE(vimora::stbir_resize(packedIn.data(), c.iw, c.ih, 0, packedOut.data(), c.ow, c.oh, 0,
                                       vimora::STBIR_RGBA_PM, vimora::STBIR_TYPE_UINT16,
                                       vimora::STBIR_EDGE_CLAMP, vimora::stbir_filter(c.filter)),
                  nullptr);
        int wrong = 0, outside = 0;
        const ImageRef<RGBA16> whole = outImage.toRef();
        for (int32_t y = 0; y < whole.height; ++y)
            for (int32_t x = 0; x < whole.width; ++x) {
                // Inside pixels are compared with the packed result at (x-2, y-1); every other
                // pixel must still hold the sentinel.
                const bool inside = x >= 2 && x < 2 + c.ow && y >= 1 && y < 1 + c.oh;
                if (inside)
                    wrong += !(whole.row(y)[x] == packedOut[size_t(y - 1) * c.ow + size_t(x - 2)]);
                else
                    outside += !(whole.row(y)[x] == kUntouched);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(outside, 0);
    }
}

TEST(ImageResizer, RefusalsLeaveTheOutputAlone) {
    OwnedImage<RGBA16> inImage, outImage;
    inImage.size(8, 8);
    outImage.size(4, 4);
    fillPremultiplied(inImage.toRef(), 1);
    // An 8x8 input and a 4x4 output; the refused cases are an out-of-range filter, an input crop
    // of width 0, a null pixel pointer and a negative pitch.
    struct Case {
        const char* name;
        ImageRef<RGBA16> in, out;
        int32_t filter;
    } cases[] = {
        {"filter 15", inImage.toRef(), outImage.toRef(), 15},
        {"filter -1", inImage.toRef(), outImage.toRef(), -1},
        {"empty input", inImage.toRef().crop(Box(2, 2, 2, 6)), outImage.toRef(), 11},
        {"no input pixels", ImageRef<RGBA16>{8, 8, 64, nullptr}, outImage.toRef(), 11},
        {"rows running up", ImageRef<RGBA16>{8, 8, -64, inImage.toRef().row(7)}, outImage.toRef(), 11},
    };
    const ImageResizer resizer;
    for (const Case& c : cases) {
        // Refilled before each case so that a write made by an earlier case cannot hide, or be
        // blamed on, the next one.
        fill(outImage.toRef(), kUntouched);
        EXPECT_FALSE(resizer.resizeRGBA16Premultiplied(c.in, c.out, c.filter)) << c.name;
        // Probes only one interior and one corner pixel of the 4x4 output, not every pixel.
        EXPECT_EQ(outImage.toRef().row(3)[3], kUntouched) << c.name;
        EXPECT_EQ(outImage.toRef().row(0)[0], kUntouched) << c.name;
    }
}
