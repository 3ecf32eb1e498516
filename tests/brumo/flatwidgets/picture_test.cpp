// Pins how the image-based widgets get their pictures: the compiled-in
// artwork decodes to 8-bit RGBA adopted without a copy, junk is refused
// without touching the target, and a scaled copy is made once per size.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "brumo/core/thread.h"
#include "brumo/flatwidgets/picture.h"
#include "brumo/graphics/pngout.h"
#include <cstring>

using namespace brumo;

static std::vector<uint8_t> readArt(const char* name) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen((std::string(VELTO_ART_DIR) + "/" + name).c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

TEST(WidgetPicture, ArtworkDecodesToRGBA) {
    struct Case {
        const char* file;
        int32_t w, h;
    } cases[] = {
        {"new-veltotubebck-demo.jpg", 1200, 632},
        {"gainKnobStrip.png", 80, 8080},
        {"switchOnPicture.png", 32, 32},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = readArt(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        OwnedImage<RGBA> image;
        ASSERT_TRUE(decodeWidgetPicture(bytes.data(), bytes.size(), image)) << c.file;
        EXPECT_EQ(image.width, c.w);
        EXPECT_EQ(image.height, c.h);
        EXPECT_GE(image.pitch, c.w * 4);
        // The pixels live in the adopted block.
        EXPECT_GE(reinterpret_cast<uint8_t*>(image.data), static_cast<uint8_t*>(image.allocation));
    }
}

TEST(WidgetPicture, JunkIsRefusedAndLeavesTheTargetAlone) {
    OwnedImage<RGBA> image;
    image.size(3, 2);
    image.data[0] = RGBA{1, 2, 3, 4};
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
    EXPECT_FALSE(decodeWidgetPicture(junk, sizeof junk, image));
    EXPECT_FALSE(decodeWidgetPicture(junk, 0, image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.data[0], (RGBA{1, 2, 3, 4}));
}

TEST(WidgetPicture, ScaledOncePerSize) {
    const std::vector<uint8_t> bytes = readArt("new-veltotubebck-demo.jpg");
    OwnedImage<RGBA> background, scaled;
    ASSERT_TRUE(decodeWidgetPicture(bytes.data(), bytes.size(), background));

    EXPECT_TRUE(scalePictureTo(background, scaled, 780, 411, false));
    EXPECT_EQ(scaled.width, 780);
    EXPECT_EQ(scaled.height, 411);
    savePNG(scaled.toRef(), "background-780x411");
    // Opaque everywhere, and the picture's broad layout survives: compare
    // the mean of coarse blocks with the original's.
    for (int32_t by = 0; by < 4; ++by)
        for (int32_t bx = 0; bx < 4; ++bx) {
            auto mean = [](const OwnedImage<RGBA>& im, int32_t bx, int32_t by) {
                const int32_t x0 = im.width * bx / 4, x1 = im.width * (bx + 1) / 4;
                const int32_t y0 = im.height * by / 4, y1 = im.height * (by + 1) / 4;
                double s = 0;
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = x0; x < x1; ++x) {
                        const RGBA p = im.toRef().row(y)[x];
                        s += p.r + p.g + p.b;
                    }
                return s / (3.0 * (x1 - x0) * (y1 - y0));
            };
            EXPECT_NEAR(mean(scaled, bx, by), mean(background, bx, by), 3.0) << bx << "," << by;
        }
    for (int32_t y = 0; y < scaled.height; ++y)
        for (int32_t x = 0; x < scaled.width; ++x) ASSERT_EQ(scaled.toRef().row(y)[x].a, 255);

    // The same size again does no work: a mark in the copy survives.
    RGBA* const first = scaled.data;
    scaled.data[0] = RGBA{1, 2, 3, 4};
    EXPECT_FALSE(scalePictureTo(background, scaled, 780, 411, false));
    EXPECT_EQ(scaled.data, first);
    EXPECT_EQ(scaled.data[0], (RGBA{1, 2, 3, 4}));

    // The picture's own size copies it exactly.
    EXPECT_TRUE(scalePictureTo(background, scaled, 1200, 632, false));
    for (int32_t y = 0; y < 632; y += 37)
        EXPECT_EQ(0, memcmp(scaled.toRef().row(y), background.toRef().row(y), 1200 * 4)) << "row " << y;
}

// Several pictures decoded at once on a pool give the pixels of one-by-one
// decoding; the answer names the first picture that failed, and a failed
// picture's image is left alone.
TEST(WidgetPicture, DecodedSideBySideOnThePool) {
    const char* names[] = {"switchOnPicture.png", "mixKnobStrip.png", "gainKnobStrip.png",
                           "new-veltotubebck-demo.jpg", "eqKnobStrip.png"};
    std::vector<uint8_t> bytes[5];
    EmbeddedFile files[5];
    for (int i = 0; i < 5; ++i) {
        bytes[i] = readArt(names[i]);
        ASSERT_FALSE(bytes[i].empty()) << names[i];
        files[i] = EmbeddedFile{bytes[i].data(), bytes[i].size()};
    }
    ThreadPool pool(3, 3, 0);
    OwnedImage<RGBA> images[5];
    OwnedImage<RGBA>* outs[5] = {&images[0], &images[1], &images[2], &images[3], &images[4]};
    EXPECT_EQ(decodeWidgetPictures(files, outs, 5, pool), -1);
    for (int i = 0; i < 5; ++i) {
        OwnedImage<RGBA> alone;
        ASSERT_TRUE(decodeWidgetPicture(bytes[i].data(), bytes[i].size(), alone));
        ASSERT_EQ(images[i].width, alone.width) << names[i];
        ASSERT_EQ(images[i].height, alone.height) << names[i];
        for (int32_t y = 0; y < alone.height; ++y)
            ASSERT_EQ(0, memcmp(images[i].toRef().row(y), alone.toRef().row(y), size_t(alone.width) * 4)) << names[i];
    }

    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    EmbeddedFile mixed[4] = {files[0], EmbeddedFile{junk, sizeof junk}, files[2], EmbeddedFile{}};
    OwnedImage<RGBA> again[4];
    again[1].size(2, 2);
    again[1].data[0] = RGBA{5, 6, 7, 8};
    OwnedImage<RGBA>* againOuts[4] = {&again[0], &again[1], &again[2], &again[3]};
    EXPECT_EQ(decodeWidgetPictures(mixed, againOuts, 4, pool), 1);
    EXPECT_EQ(again[1].width, 2);
    EXPECT_EQ(again[1].data[0], (RGBA{5, 6, 7, 8}));
    EXPECT_EQ(again[0].width, 32);
    EXPECT_EQ(again[2].height, 8080);
    EXPECT_EQ(again[3].allocation, nullptr);
}
