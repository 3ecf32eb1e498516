// Pins the editor's committed artwork: the nine files have the sizes, frame
// layout and formats the editor and its decoders expect, the knob frames show
// their values, the background is light under the value labels and dark under
// the meters, and a fresh run of the generator reproduces the committed
// pixels. Also writes the contact sheet for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "artwork/artwork_io.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/layout.h"

namespace velto::artwork::test {
namespace {

const std::string kDir = VELTO_ART_DIR;
const std::string kFresh = VELTO_ART_FRESH_DIR;

float luma(const uint8_t* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

// Warm, saturated, bright: the lit arc of a knob.
bool isLitAmber(const uint8_t* p) { return p[3] > 200 && p[0] > 200 && p[0] > p[2] + 90 && p[1] > 50; }

TEST(Artwork, PicturesAreEightBitRgbaWithTheirSizes) {
    for (const PictureFile& f : pictureFiles()) {
        SCOPED_TRACE(f.file);
        PngInfo png = readPng(kDir + "/" + f.file);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.colourType, 6);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.width, f.width);
        EXPECT_EQ(png.height, f.height);
        EXPECT_EQ(png.height, png.width * f.frames);
    }
}

// Every frame: transparent corners, opaque centre, and hidden colour of
// transparent pixels taken from a neighbour (no dark halo when the editor
// resizes without alpha weighting).
TEST(Artwork, FramesHaveTransparentCornersAndEdgeFilledColour) {
    for (const PictureFile& f : pictureFiles()) {
        SCOPED_TRACE(f.file);
        PngInfo png = readPng(kDir + "/" + f.file);
        ASSERT_FALSE(png.rgba.empty());
        const int n = png.width;
        auto px = [&](int x, int y) { return &png.rgba[(size_t(y) * size_t(n) + size_t(x)) * 4]; };
        for (int k = 0; k < f.frames; ++k) {
            int y0 = k * n;
            for (auto [x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
                ASSERT_EQ(px(x, y0 + y)[3], 0) << "frame " << k;
            ASSERT_EQ(px(n / 2, y0 + n / 2)[3], 255) << "frame " << k;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const uint8_t* p = px(x, y0 + y);
                    if (p[3] != 0) continue;
                    bool fromNeighbour = false;
                    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                    for (int j = 0; j < 4 && !fromNeighbour; ++j) {
                        if (nx[j] < 0 || ny[j] < 0 || nx[j] >= n || ny[j] >= n) continue;
                        fromNeighbour = std::equal(p, p + 3, px(nx[j], y0 + ny[j]));
                    }
                    ASSERT_TRUE(fromNeighbour) << "frame " << k << " pixel " << x << "," << y;
                }
        }
    }
}

// Frame k shows k / 100. The lit arc runs clockwise from the lower left
// (225 degrees, value 0) through the top to the lower right (-45 degrees,
// value 1); the EQ knobs light from the top (0.5) outwards, dark at frame
// 50 (0 dB). For every frame, the lit arc's far end must sit at k / 100 of
// the sweep, past it by the same round cap in each frame of a strip: within
// 0.004 of the sweep, less than half the 0.01 between frames, so each frame
// shows its own value, odd ones included.
TEST(Artwork, KnobFramesShowTheirValue) {
    for (int i = 0; i < 5; ++i) {
        const PictureFile& f = pictureFiles()[size_t(i)];
        SCOPED_TRACE(f.file);
        PngInfo png = readPng(kDir + "/" + f.file);
        ASSERT_FALSE(png.rgba.empty());
        ASSERT_EQ(f.frames, 101);
        const int n = png.width;
        // Per frame: lit pixels in the outer ring, where the sweep is, and
        // the least and greatest sweep position among them.
        std::vector<int> lit(101, 0);
        std::vector<double> low(101, 2.0), high(101, -2.0);
        for (int k = 0; k < 101; ++k)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const double dx = x + 0.5 - n * 0.5, dy = y + 0.5 - n * 0.5;
                    if (dx * dx + dy * dy < 0.75 * 0.75 * n * n * 0.25) continue;
                    if (!isLitAmber(&png.rgba[((size_t(k) * n + size_t(y)) * n + size_t(x)) * 4])) continue;
                    ++lit[size_t(k)];
                    double degrees = std::atan2(-dy, dx) * 180.0 / M_PI;  // y up
                    if (degrees < -90.0) degrees += 360.0;                 // the gap at the bottom
                    const double position = (225.0 - degrees) / 270.0;
                    low[size_t(k)] = std::min(low[size_t(k)], position);
                    high[size_t(k)] = std::max(high[size_t(k)], position);
                }
        const bool bipolar = std::string(f.file) == "eqKnobStrip.png";
        const int rest = bipolar ? 50 : 0;
        EXPECT_LT(lit[size_t(rest)], 3);
        // How far the far end passes the value (the cap), from the frames
        // away from the rest position.
        std::vector<double> overshoot;
        for (int k = 0; k <= 100; ++k) {
            if (std::abs(k - rest) < 5) continue;
            overshoot.push_back(k > rest ? high[size_t(k)] - k / 100.0 : k / 100.0 - low[size_t(k)]);
        }
        std::nth_element(overshoot.begin(), overshoot.begin() + long(overshoot.size() / 2), overshoot.end());
        const double cap = overshoot[overshoot.size() / 2];
        EXPECT_GT(cap, 0.0);
        EXPECT_LT(cap, 0.03);
        for (int k = 0; k <= 100; ++k) {
            if (k == rest) continue;
            const double end = k > rest ? high[size_t(k)] - cap : low[size_t(k)] + cap;
            EXPECT_NEAR(end, k / 100.0, 0.004) << "frame " << k;
            // The near end stays at the rest position.
            const double start = k > rest ? low[size_t(k)] + cap : high[size_t(k)] - cap;
            EXPECT_NEAR(start, rest / 100.0, 0.01) << "frame " << k;
        }
        // And the lit area grows with the distance from the rest position.
        for (int k = rest + 2; k <= 100; k += 2) EXPECT_GT(lit[size_t(k)], lit[size_t(k - 2)]) << "frame " << k;
        for (int k = rest - 2; k >= 0; k -= 2) EXPECT_GT(lit[size_t(k)], lit[size_t(k + 2)]) << "frame " << k;
        if (bipolar) {
            EXPECT_NEAR(lit[0], lit[100], lit[100] / 10);
        }
    }
}

// The Mix label (near-black) is drawn inside the Mix knob: a light cap about
// 75 px wide in every frame.
TEST(Artwork, MixKnobHasALightCentreCap) {
    PngInfo png = readPng(kDir + "/mixKnobStrip.png");
    ASSERT_FALSE(png.rgba.empty());
    const int n = png.width;
    for (int k = 0; k < 101; ++k)
        for (int dx = -30; dx <= 30; dx += 2) {
            const uint8_t* p = &png.rgba[(size_t(k * n + n / 2) * size_t(n) + size_t(n / 2 + dx)) * 4];
            ASSERT_GT(luma(p), 170.f) << "frame " << k << " dx " << dx;
        }
}

TEST(Artwork, SwitchPicturesAreDistinct) {
    PngInfo on = readPng(kDir + "/switchOnPicture.png"), off = readPng(kDir + "/switchOffPicture.png"),
            xl = readPng(kDir + "/exciterLimiterOffPicture.png");
    ASSERT_FALSE(on.rgba.empty() || off.rgba.empty() || xl.rgba.empty());
    auto centre = [](const PngInfo& p) {
        float sum = 0;
        for (int y = 12; y < 20; ++y)
            for (int x = 12; x < 20; ++x) sum += luma(&p.rgba[(size_t(y) * 32 + size_t(x)) * 4]);
        return sum / 64.f;
    };
    EXPECT_GT(centre(on), centre(off) + 60.f);
    EXPECT_GT(centre(on), centre(xl) + 60.f);
    EXPECT_NE(off.rgba, xl.rgba);
}

// Marker structure the editor's JPEG decoder is written against.
TEST(Artwork, BackgroundIsBaseline420WithRestartsJfifAndExif) {
    std::vector<uint8_t> b = readFile(kDir + "/" + kBackgroundFile);
    ASSERT_GT(b.size(), 4u);
    ASSERT_EQ(b[0], 0xFF);
    ASSERT_EQ(b[1], 0xD8);
    bool sof0 = false, dri = false, app0 = false, app1 = false;
    size_t i = 2;
    while (i + 4 <= b.size()) {
        ASSERT_EQ(b[i], 0xFF) << "at " << i;
        int marker = b[i + 1];
        size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        const uint8_t* seg = &b[i + 4];
        ASSERT_LE(i + 2 + len, b.size());
        EXPECT_FALSE(marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) << "frame type " << marker;
        if (marker == 0xC0) {
            sof0 = true;
            ASSERT_EQ(len, 8u + 3 * 3);
            EXPECT_EQ(seg[0], 8);                         // precision
            EXPECT_EQ(seg[1] << 8 | seg[2], 632);         // height
            EXPECT_EQ(seg[3] << 8 | seg[4], 1200);        // width
            EXPECT_EQ(seg[5], 3);
            EXPECT_EQ(seg[7], 0x22);                      // luma 2 x 2
            EXPECT_EQ(seg[10], 0x11);
            EXPECT_EQ(seg[13], 0x11);
        } else if (marker == 0xDD) {
            dri = true;
            EXPECT_EQ(len, 4u);
            EXPECT_EQ(seg[0] << 8 | seg[1], 75);
        } else if (marker == 0xE0) {
            app0 = true;
            ASSERT_GE(len, 16u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(seg), 5), std::string("JFIF\0", 5));
            EXPECT_EQ(seg[7], 0);                         // units
            EXPECT_EQ(seg[8] << 8 | seg[9], 72);
            EXPECT_EQ(seg[10] << 8 | seg[11], 72);
        } else if (marker == 0xE1) {
            app1 = true;
        } else if (marker == 0xDA) {
            break;
        }
        i += 2 + len;
    }
    EXPECT_TRUE(sof0 && dri && app0 && app1);

    JpegInfo j = readJpeg(kDir + "/" + kBackgroundFile);
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.width, 1200);
    EXPECT_EQ(j.height, 632);
    EXPECT_FALSE(j.progressive);
    EXPECT_EQ(j.restartInterval, 75u);
    // Exif: big-endian TIFF; IFD0 with orientation and the Exif pointer; no
    // resolution tags in any directory.
    const std::vector<uint8_t>& e = j.exif;
    ASSERT_GE(e.size(), 14u);
    ASSERT_EQ(std::string(e.begin(), e.begin() + 6), std::string("Exif\0\0", 6));
    const uint8_t* t = e.data() + 6;
    const size_t tn = e.size() - 6;
    ASSERT_EQ(t[0], 'M');
    ASSERT_EQ(t[1], 'M');
    auto u16 = [&](size_t o) { return o + 2 <= tn ? unsigned(t[o] << 8 | t[o + 1]) : 0u; };
    auto u32 = [&](size_t o) { return o + 4 <= tn ? uint32_t(u16(o)) << 16 | u16(o + 2) : 0u; };
    ASSERT_EQ(u16(2), 42u);
    std::vector<unsigned> ifd0, all;
    size_t exifIfd = 0;
    for (size_t off = u32(4), depth = 0; off != 0 && depth < 4; ++depth) {
        ASSERT_LT(off + 2, tn);
        unsigned count = u16(off);
        ASSERT_LE(off + 2 + count * 12 + 4, tn);
        for (unsigned k = 0; k < count; ++k) {
            unsigned tag = u16(off + 2 + k * 12);
            all.push_back(tag);
            if (depth == 0) ifd0.push_back(tag);
            if (tag == 0x8769) exifIfd = u32(off + 2 + k * 12 + 8);
        }
        off = depth == 0 ? exifIfd : 0;
    }
    EXPECT_NE(std::find(ifd0.begin(), ifd0.end(), 0x0112u), ifd0.end());
    EXPECT_NE(std::find(ifd0.begin(), ifd0.end(), 0x8769u), ifd0.end());
    for (unsigned tag : {282u, 283u, 296u}) EXPECT_EQ(std::find(all.begin(), all.end(), tag), all.end()) << tag;
}

// Near-black value labels need light paper; the meters' lamps need dark.
TEST(Artwork, BackgroundIsLightUnderLabelsAndDarkUnderMeters) {
    JpegInfo j = readJpeg(kDir + "/" + kBackgroundFile);
    ASSERT_TRUE(j.ok);
    auto meanLuma = [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += luma(&j.rgb[(size_t(y) * 1200 + size_t(x)) * 3]);
        return sum / double((x1 - x0) * (y1 - y0));
    };
    for (const KnobPlace& k : kKnobs) {
        if (k.strip == Strip::mix) continue;  // drawn on the knob's own cap
        SCOPED_TRACE(k.name);
        int cx = int(k.label.cx()), cy = int(k.label.cy());
        EXPECT_GT(meanLuma(cx - 30, cy - 11, cx + 30, cy + 11), 180.0);
    }
    for (const WBox& m : {kInputMeter, kOutputMeter}) EXPECT_LT(meanLuma(m.x1, m.y1, m.x2, 520), 50.0);
    // The LP Mode strip draws black text on light cells.
    EXPECT_GT(meanLuma(kLpModeMenu.x1, kLpModeMenu.y1, kLpModeMenu.x2, kLpModeMenu.y2), 180.0);
}

// The fresh run of the generator (a test fixture) matches the committed
// files. A margin of 2 levels absorbs last-bit differences of the maths
// library between machines; any drawing change moves pixels much further.
TEST(Artwork, RegeneratingReproducesTheCommittedPixels) {
    for (const PictureFile& f : pictureFiles()) {
        SCOPED_TRACE(f.file);
        PngInfo a = readPng(kDir + "/" + f.file), b = readPng(kFresh + "/" + f.file);
        ASSERT_TRUE(a.ok && b.ok);
        ASSERT_EQ(a.rgba.size(), b.rgba.size());
        int worst = 0;
        for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
        EXPECT_LE(worst, 2);
    }
    JpegInfo a = readJpeg(kDir + "/" + kBackgroundFile), b = readJpeg(kFresh + "/" + kBackgroundFile);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    EXPECT_LE(worst, 4);
}

TEST(Artwork, ContactSheetIsWritten) {
    std::string error;
    ASSERT_TRUE(writeContactSheet(kDir, VELTO_ART_SHEET, error)) << error;
    PngInfo sheet = readPng(VELTO_ART_SHEET);
    ASSERT_TRUE(sheet.ok);
    ASSERT_FALSE(sheet.rgba.empty());
    // The editor at 0.65, 1.0 and 1.5, one above the other, each followed by
    // 16 grey rows.
    const int heights[3] = {int(std::lround(kBaseHeight * 0.65)), kBaseHeight, int(std::lround(kBaseHeight * 1.5))};
    EXPECT_EQ(sheet.width, 1800);
    ASSERT_EQ(sheet.height, heights[0] + heights[1] + heights[2] + 48);
    auto px = [&](int x, int y) { return &sheet.rgba[(size_t(y) * size_t(sheet.width) + size_t(x)) * 4]; };
    const uint8_t grey[4] = {60, 60, 60, 255};
    for (int y : {heights[0], heights[0] + 15, heights[0] + heights[1] + 16})
        EXPECT_TRUE(std::equal(grey, grey + 4, px(0, y))) << "row " << y;
    // At 1.0 every knob shows the frame of its value, (i % 5) / 4: where the
    // frame is opaque, the sheet holds the frame's own pixels (but where the
    // value text is written, inside the Mix knob).
    const int top = heights[0] + 16;
    int i = 0;
    for (const KnobPlace& k : kKnobs) {
        const PictureFile& f = pictureFiles()[size_t(int(k.strip))];
        PngInfo strip = readPng(kDir + "/" + f.file);
        ASSERT_FALSE(strip.rgba.empty());
        const int n = strip.width, frame = int(std::lround(100.0 * (i % 5) / 4.0));
        ASSERT_EQ(k.knob.x2 - k.knob.x1, n) << k.name;
        int opaque = 0, differing = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t* want = &strip.rgba[((size_t(frame) * size_t(n) + size_t(y)) * size_t(n) + size_t(x)) * 4];
                if (want[3] != 255) continue;
                const int sx = k.knob.x1 + x, sy = k.knob.y1 + y;
                if (sx >= k.label.x1 && sx < k.label.x2 && sy >= k.label.y1 && sy < k.label.y2) continue;
                ++opaque;
                const uint8_t* got = px(k.knob.x1 + x, top + k.knob.y1 + y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(got[c]) - int(want[c])) > 1) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_GT(opaque, 400) << k.name;  // the ring at least, where the value shows
        EXPECT_EQ(differing, 0) << k.name << " should show frame " << frame;
        ++i;
    }
}

}  // namespace
}  // namespace velto::artwork::test
