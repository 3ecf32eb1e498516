// Pins the JPEG decoder to an outside reference: decoding X here must give
// exactly the transpose of `djpeg -dct int -nosmooth` applied to
// `jpegtran -transpose X` (the inverse DCT here runs rows first, the
// reference's columns first), for every sampling except 4:2:0, whose
// frequency-domain upsampling is held to a high PSNR against djpeg instead.
// Also pins the densities read from JFIF and Exif, the refusals, and the
// constants of the transform and colour conversion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vimora/codecs/jpegload.h"
#include "vimora/image.h"
#include "vimora/support/tools.h"
#include "vimora/memory.h"

using namespace vimora;
using namespace vimora_test;

namespace {

// loadNoAlpha is combined so that a decode gives rgb8 or l8 exactly, as the type checks below
// require.
constexpr int kRGB = loadRGB | loadNoAlpha;
constexpr int kGrey = loadGreyscale | loadNoAlpha;

// The default 203 x 117 is not a multiple of 8 in either direction, so the right and bottom edges
// hold partial blocks.
struct Fixture {
    ScratchDir dir;
    std::string source;
    Fixture(int width = 203, int height = 117, bool smooth = false) {
        source = dir.file("src.ppm");
        writeFile(source, smooth ? makeSmoothPpm(width, height) : makeTestPpm(width, height, 5));
    }
    // Encodes the fixture's source with cjpeg. A failed run is recorded as a test failure, but the
    // path is still returned.
    std::string make(const std::string& name, const std::string& options) {
        std::string out = dir.file(name);
        EXPECT_TRUE(run("cjpeg " + options + " " + source + " > " + out)) << options;
        return out;
    }
};

// Decodes a whole file from memory and leaves any failure message in image.error.
bool load(Image& image, const std::string& path, int flags) {
    std::vector<uint8_t> bytes = readFile(path);
    return image.loadFromMemory(bytes.data(), bytes.size(), flags);
}

}  // namespace

TEST(Jpeg, TransposedReferenceMatchesExactly) {
    Fixture fx;
    struct Case {
        const char* name;
        const char* options;
        bool grey;
    };
    const Case cases[] = {
        {"grey", "-grayscale -quality 85", true},
        {"444", "-sample 1x1 -quality 92", false},
        {"422", "-sample 2x1 -quality 80", false},
        {"440", "-sample 1x2 -quality 75", false},
        {"progressive-444", "-progressive -sample 1x1", false},
        {"progressive-422", "-progressive -sample 2x1 -quality 60", false},
        {"progressive-grey", "-progressive -grayscale", true},
        {"restarts", "-sample 1x1 -restart 3B -optimize", false},
        {"restarts-progressive", "-progressive -sample 1x2 -restart 1", false},
        {"q100", "-sample 1x1 -quality 100", false},
    };
    // A colour file with grey content: every chroma block is flat, so the
    // 4:2:0 route (flat chroma quadrants) must match the reference exactly.
    const std::string greyContent = fx.dir.file("grey-content.ppm");
    // The picture is turned grey but stored as TrueColor, so cjpeg writes three components whose
    // chroma is flat.
    ASSERT_TRUE(run("convert " + fx.source + " -colorspace Gray -type TrueColor " + greyContent));
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases) files.push_back({c.name, fx.make(std::string(c.name) + ".jpg", c.options)});
    // These two files are colour JPEGs, and their names do not start with "grey", so they are
    // decoded as rgb8.
    files.push_back({"420-grey-content", fx.dir.file("g420.jpg")});
    ASSERT_TRUE(run("cjpeg -sample 2x2 " + greyContent + " > " + files.back().second));
    files.push_back({"420-grey-content-progressive", fx.dir.file("g420p.jpg")});
    ASSERT_TRUE(run("cjpeg -progressive -sample 2x2 " + greyContent + " > " + files.back().second));
    for (const auto& [name, file] : files) {
        // Only the file names say whether a file is greyscale, so a new greyscale case needs a
        // name that begins with "grey".
        const Case c{name.c_str(), "", name.rfind("grey", 0) == 0 || name == "progressive-grey"};
        std::string transposed = fx.dir.file(std::string(c.name) + "-t.jpg");
        std::string reference = fx.dir.file(std::string(c.name) + "-t.pnm");
        // The reference decodes the transposed file with the integer DCT and without smoothed
        // upsampling, so its pixels are this decoder's pixels transposed.
        ASSERT_TRUE(run("jpegtran -transpose " + file + " > " + transposed));
        ASSERT_TRUE(run("djpeg -dct int -nosmooth -pnm " + transposed + " > " + reference));
        Pnm ref;
        ASSERT_TRUE(readPnm(reference, ref));
        Image image;
        ASSERT_TRUE(load(image, file, c.grey ? kGrey : kRGB)) << c.name << ": " << image.error;
        const int ch = c.grey ? 1 : 3;
        ASSERT_EQ(image.type, c.grey ? l8 : rgb8);
        // Transposition swaps the dimensions.
        ASSERT_EQ(image.width, ref.height);
        ASSERT_EQ(image.height, ref.width);
        ASSERT_EQ(ref.channels, ch);
        int mismatches = 0;
        // This image's pixel (x, y) is the reference's pixel at row x, column y. For example, x =
        // 5, y = 2 is compared with byte (5 * ref.width + 2) * ch.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int k = 0; k < ch; ++k)
                    mismatches += image.data[y * image.pitch + x * ch + k] != ref.bytes[(size_t(x) * ref.width + y) * ch + k];
        // Any pixel that differs from the reference fails the case, not only large errors.
        EXPECT_EQ(mismatches, 0) << c.name;
        vimora::freeMemory(image.allocation);
    }
}

TEST(Jpeg, Chroma420HasHighPsnrAgainstReference) {
    // A large smooth picture, so the PSNR reflects the upsampling rather than noise from the
    // texture.
    Fixture fx(1200, 632, true);
    for (const char* options : {"-sample 2x2 -quality 90 -restart 75B", "-progressive -sample 2x2 -quality 85"}) {
        // Both encodings reuse one file name, and each iteration overwrites the previous one.
        std::string file = fx.make("c420.jpg", options);
        // The reference uses djpeg's default upsampling here, because 4:2:0 is only expected to
        // come close.
        ASSERT_TRUE(run("djpeg -dct int -pnm " + file + " > " + fx.dir.file("c420.pnm")));
        Pnm ref;
        ASSERT_TRUE(readPnm(fx.dir.file("c420.pnm"), ref));
        Image image;
        ASSERT_TRUE(load(image, file, kRGB)) << image.error;
        ASSERT_EQ(image.width, ref.width);
        ASSERT_EQ(image.height, ref.height);
        double squared = 0;
        for (size_t i = 0; i < ref.bytes.size(); ++i) {
            double d = double(image.data[i]) - ref.bytes[i];
            squared += d * d;
        }
        // PSNR = 10 log10(255² / MSE). A bound of 40 dB means the mean squared error must stay
        // below 255² / 10^4 ≈ 6.5.
        double psnr = 10 * std::log10(255.0 * 255.0 / (squared / ref.bytes.size()));
        EXPECT_GT(psnr, 40.0) << options;
        vimora::freeMemory(image.allocation);
    }
}

TEST(Jpeg, ComponentRequests) {
    Fixture fx;
    // A 4:2:1 colour file and a greyscale file, decoded at several requests below.
    std::string colour = fx.make("c.jpg", "-sample 2x1"), grey = fx.make("g.jpg", "-grayscale");
    Image rgb, luma, rgba;
    ASSERT_TRUE(load(rgb, colour, kRGB));
    ASSERT_TRUE(load(luma, colour, kGrey));
    // This flag value asks for rgba8, which the decoder delivers gapless in the block it decoded
    // into, so data equals allocation.
    ASSERT_TRUE(load(rgba, colour, 0x21A0C00));
    EXPECT_EQ(rgba.type, rgba8);
    EXPECT_EQ(rgba.pitch, rgba.width * 4);
    EXPECT_EQ(rgba.data, rgba.allocation);  // adopted as decoded
    for (int i = 0; i < rgb.width * rgb.height; ++i) {
        const uint8_t* p = rgb.data + 3 * i;
        // Grey from a colour file equals fixed-point luma computed from the decoded RGB. The
        // weights sum to 65536, and 32768 rounds before the 16-bit shift.
        ASSERT_EQ(luma.data[i], (p[0] * 19595 + p[1] * 38470 + p[2] * 7471 + 32768) >> 16);
        ASSERT_EQ(std::memcmp(rgba.data + 4 * i, p, 3), 0);
        ASSERT_EQ(rgba.data[4 * i + 3], 255);
    }
    Image g1, g4;
    ASSERT_TRUE(load(g1, grey, 0));
    // Asking a greyscale file for RGB plus alpha must replicate each grey sample into three
    // channels with an alpha of 255.
    ASSERT_TRUE(load(g4, grey, loadRGB | loadAlpha));
    EXPECT_EQ(g1.type, l8);
    for (int i = 0; i < g1.width * g1.height; ++i) {
        const uint8_t* p = g4.data + 4 * i;
        ASSERT_TRUE(p[0] == g1.data[i] && p[1] == g1.data[i] && p[2] == g1.data[i] && p[3] == 255);
    }
    Image bad;
    std::vector<uint8_t> bytes = readFile(colour);
    // Contradictory flags are refused before decoding with their own message, unlike
    // applyLoadFlags, which returns unknown for them.
    EXPECT_FALSE(bad.loadFromMemory(bytes.data(), bytes.size(), loadAlpha | loadNoAlpha));
    EXPECT_STREQ(bad.error, "Invalid image decoding flags");
    for (Image* im : {&rgb, &luma, &rgba, &g1, &g4}) vimora::freeMemory(im->allocation);
}

namespace {

// Inserts an APP1 Exif segment after the JFIF APP0 of a cjpeg file.
std::vector<uint8_t> withExif(std::vector<uint8_t> jpeg, const std::vector<uint8_t>& tiff) {
    // APP1 marker, two length bytes filled in below, then the "Exif" identifier and two zero
    // bytes, followed by the TIFF data.
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The segment length counts everything after the marker, its own two bytes included.
    size_t length = segment.size() - 2;
    segment[2] = uint8_t(length >> 8);
    segment[3] = uint8_t(length);
    // Bytes 4 and 5 are the big-endian APP0 length, which counts its own bytes too, so APP0 ends
    // at 4 + length. The file must begin with SOI and then APP0.
    size_t at = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);  // after SOI and APP0
    jpeg.insert(jpeg.begin() + long(at), segment.begin(), segment.end());
    return jpeg;
}

// A big-endian TIFF header with one directory of (tag, type, count, value)
// entries, followed by the given extra bytes at offset 8 + 2 + 12n + 4.
std::vector<uint8_t> tiff(const std::vector<std::array<uint32_t, 4>>& entries, const std::vector<uint8_t>& extra,
                          uint32_t next = 0) {
    // "MM" marks big-endian order, followed by 42 and the first directory offset, 8. Every offset
    // counts from the start of this header.
    std::vector<uint8_t> t = {'M', 'M', 0, 42, 0, 0, 0, 8};
    auto put16 = [&](uint32_t v) { t.push_back(uint8_t(v >> 8)), t.push_back(uint8_t(v)); };
    auto put32 = [&](uint32_t v) { put16(v >> 16), put16(v & 0xFFFF); };
    // Each entry is 12 bytes: a 16-bit tag and type, a 32-bit count, then a 4-byte value field.
    put16(uint32_t(entries.size()));
    for (auto& e : entries) {
        put16(e[0]), put16(e[1]), put32(e[2]);
        // A type 3 value is 16 bits and sits in the first half of its 4-byte field, followed by
        // two zero bytes.
        if (e[1] == 3) put16(e[3]), put16(0);
        else put32(e[3]);
    }
    // The offset of the next directory; 0 ends the chain.
    put32(next);
    t.insert(t.end(), extra.begin(), extra.end());
    return t;
}

// Eight big-endian bytes: numerator, then denominator.
std::vector<uint8_t> rational(uint32_t num, uint32_t den) {
    return {uint8_t(num >> 24), uint8_t(num >> 16), uint8_t(num >> 8), uint8_t(num),
            uint8_t(den >> 24), uint8_t(den >> 16), uint8_t(den >> 8), uint8_t(den)};
}

}  // namespace

TEST(Jpeg, DensityFromJfifAndExif) {
    Fixture fx(40, 24);
    const std::vector<uint8_t> base = readFile(fx.make("d.jpg", "-sample 1x1"));
    // The JFIF identifier is at offset 6, so the fixed offsets patched below apply.
    ASSERT_EQ(std::memcmp(base.data() + 6, "JFIF", 4), 0);
    auto jfif = [&](int units, int x, int y) {
        std::vector<uint8_t> j = base;
        // In the JFIF segment, byte 13 holds the units and bytes 14–17 the big-endian X and Y
        // densities. The expectations show how they are used: aspect is X / Y, and dpi comes from
        // Y. Units 2 are per centimetre, so 28 gives 28 * 100 / 39.37008 ≈ 71.1.
        j[13] = uint8_t(units), j[14] = uint8_t(x >> 8), j[15] = uint8_t(x), j[16] = uint8_t(y >> 8), j[17] = uint8_t(y);
        return j;
    };
    // With three entries, the extra bytes start at 8 + 2 + 36 + 4 = 50. The two rationals lie
    // there and at 58.
    const uint32_t extraAt = 8 + 2 + 3 * 12 + 4;
    std::vector<uint8_t> resolution = rational(300, 1);
    std::vector<uint8_t> half = rational(150, 1);
    resolution.insert(resolution.end(), half.begin(), half.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        float aspect, dpi;
    };
    std::vector<uint8_t> noApp = base;
    // Removes the whole APP0 from offset 2 to its end. With no JFIF and no Exif, both values stay
    // -1.
    noApp.erase(noApp.begin() + 2, noApp.begin() + 4 + (base[4] << 8 | base[5]));
    // Once an Exif segment is present, the results are 72 dpi and aspect 1 unless resolution tags
    // are read. This holds when the directory is absent, when a rational lies outside the segment
    // (offset 5000), and when the next-directory offset loops back to 8.
    const Case cases[] = {
        {"units 0, 1:1", jfif(0, 1, 1), 1.0f, -1.0f},
        {"units 1, 72x72", jfif(1, 72, 72), 1.0f, 72.0f},
        {"units 2, 28x28", jfif(2, 28, 28), 1.0f, float(28 * 100 / 39.37008)},
        {"units 1, 144x72", jfif(1, 144, 72), 2.0f, 72.0f},
        {"no APP0 or APP1", noApp, -1.0f, -1.0f},
        {"Exif, no resolution tags", withExif(jfif(0, 72, 72), tiff({{274, 3, 1, 1}}, {})), 1.0f, 72.0f},
        {"Exif, directory offset 0", withExif(jfif(0, 1, 2), {'I', 'I', 42, 0, 0, 0, 0, 0}), 1.0f, 72.0f},
        {"Exif, 300 x 150 per inch",
         withExif(base, tiff({{282, 5, 1, extraAt}, {283, 5, 1, extraAt + 8}, {296, 3, 1, 2}}, resolution)), 2.0f, 150.0f},
        {"Exif, per centimetre",
         withExif(base, tiff({{282, 5, 1, extraAt}, {283, 5, 1, extraAt + 8}, {296, 3, 1, 3}}, resolution)), 2.0f,
         150.0f * 100.0f / 39.37008f},
        {"Exif, rational outside the payload", withExif(base, tiff({{283, 5, 1, 5000}, {296, 3, 1, 2}, {1, 3, 1, 0}}, {})),
         1.0f, 72.0f},
        {"Exif, directory chain that loops", withExif(base, tiff({{296, 3, 1, 2}}, {}, 8)), 1.0f, 72.0f},
    };
    for (const Case& c : cases) {
        Image image;
        // Every case must still decode; density problems never make a load fail.
        ASSERT_TRUE(image.loadFromMemory(c.bytes.data(), c.bytes.size(), 0)) << c.name << ": " << image.error;
        EXPECT_FLOAT_EQ(image.pixelAspectRatio, c.aspect) << c.name;
        EXPECT_FLOAT_EQ(image.dpi, c.dpi) << c.name;
        vimora::freeMemory(image.allocation);
    }
}

TEST(Jpeg, RefusesWhatItDoesNotDecode) {
    Fixture fx(48, 32);
    // Baseline, 4:4:4, with a restart interval of one block row, which puts restart markers in the
    // scan for the case that renumbers them.
    std::vector<uint8_t> good = readFile(fx.make("ok.jpg", "-sample 1x1 -restart 1B"));
    auto patched = [&](auto edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        return b;
    };
    // Returns the offset of the first 0xFF followed by the marker, or 0 when there is none. Offset
    // 0 always holds SOI, so 0 cannot be a real match here.
    auto find = [](const std::vector<uint8_t>& b, uint8_t marker) {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == marker) return i;
        return size_t(0);
    };
    // The patches below count from the SOF0 marker: +4 is the precision, +7 and +8 the width, and
    // component ids sit at +10, +13 and +16.
    const size_t sof = find(good, 0xC0);
    ASSERT_NE(sof, 0u);
    ASSERT_TRUE(run("convert " + fx.dir.file("ok.jpg") + " -colorspace CMYK " + fx.dir.file("cmyk.jpg")));
    // The file is cut at its first scan marker and closed with EOI, so the frame is declared and
    // no scan follows.
    std::vector<uint8_t> progressiveHeaderOnly = readFile(fx.make("p.jpg", "-progressive"));
    progressiveHeaderOnly.resize(find(progressiveHeaderOnly, 0xDA));  // cut before the first scan
    progressiveHeaderOnly.insert(progressiveHeaderOnly.end(), {0xFF, 0xD9});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The expected message below is the same for every case: each refusal looks like any other
    // decoding failure.
    const Case cases[] = {
        {"12-bit", patched([&](auto& b) { b[sof + 4] = 12; })},
        {"arithmetic", readFile(fx.make("arith.jpg", "-arithmetic"))},
        {"CMYK", readFile(fx.dir.file("cmyk.jpg"))},
        {"chroma sampled 2x1", readFile(fx.make("chroma.jpg", "-sample 2x2,2x1,1x1"))},
        {"wrong restart number", patched([&](auto& b) { b[find(b, 0xD1) + 1] = 0xD5; })},
        {"duplicate component id", patched([&](auto& b) { b[sof + 13] = b[sof + 10]; })},
        {"Exif TIFF header XX", withExif(good, {'X', 'X', 0, 42, 0, 0, 0, 8})},
        {"width 0", patched([&](auto& b) { b[sof + 7] = 0, b[sof + 8] = 0; })},
        {"only SOI", {0xFF, 0xD8}},
        {"SOI then EOI", {0xFF, 0xD8, 0xFF, 0xD9}},
        {"progressive frame without scans", progressiveHeaderOnly},
    };
    for (const Case& c : cases) {
        Image image;
        EXPECT_FALSE(image.loadFromMemory(c.bytes.data(), c.bytes.size(), 0)) << c.name;
        // Every refusal leaves the type unknown as well.
        EXPECT_STREQ(image.error, "Image decoding failed") << c.name;
        EXPECT_EQ(image.type, unknown);
    }
    // A truncated file decodes to the end on padding, or fails; it never
    // reads past its bytes (checked under the sanitizers).
    for (size_t cut : {good.size() - 2, good.size() / 2, size_t(200)}) {
        Image image;
        // The result is not checked. Whether or not the load succeeded, allocation is freed.
        image.loadFromMemory(good.data(), cut, 0);
        vimora::freeMemory(image.allocation);
    }
}

namespace {

// The integer inverse DCT written out plainly in 64-bit arithmetic: rows
// first ((x + 1024) >> 11), then columns ((x + 2^17) >> 18, plus 128,
// clamped). jpegInverseDCT runs the plain (non-AVX2) build.
void referenceIdct(const int16_t* in, uint8_t* out) {
    // One 1-D pass on 8 values, in fixed point where 8192 stands for 1.0. The even half comes from
    // x[0], x[2], x[4] and x[6], the odd half from x[1], x[3], x[5] and x[7], and their sums and
    // differences give the mirrored outputs.
    auto pass = [](const int64_t* x, int64_t* o) {
        int64_t z1 = (x[2] + x[6]) * 4433, t2 = z1 - x[6] * 15137, t3 = z1 + x[2] * 6270;
        int64_t t0 = (x[0] + x[4]) * 8192, t1 = (x[0] - x[4]) * 8192;
        int64_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
        int64_t a = x[7], b = x[5], c = x[3], d = x[1];
        int64_t z5 = (a + c + b + d) * 9633;
        int64_t za = (a + d) * -7373, zb = (b + c) * -20995, zc = (a + c) * -16069 + z5, zd = (b + d) * -3196 + z5;
        int64_t o0 = a * 2446 + za + zc, o1 = b * 16819 + zb + zd, o2 = c * 25172 + zb + zc, o3 = d * 12299 + za + zd;
        o[0] = e10 + o3, o[7] = e10 - o3, o[1] = e11 + o2, o[6] = e11 - o2;
        o[2] = e12 + o1, o[5] = e12 - o1, o[3] = e13 + o0, o[4] = e13 - o0;
    };
    int64_t ws[64], x[8], o[8];
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) x[k] = in[r * 8 + k];
        pass(x, o);
        // Row results keep two fraction bits. Example: a DC of 8 gives 8 * 8192 = 65536, and
        // (65536 + 1024) >> 11 = 32 across row 0.
        for (int k = 0; k < 8; ++k) ws[r * 8 + k] = (o[k] + 1024) >> 11;
    }
    for (int c = 0; c < 8; ++c) {
        // Reads column c of the row results.
        for (int k = 0; k < 8; ++k) x[k] = ws[k * 8 + c];
        pass(x, o);
        for (int k = 0; k < 8; ++k) {
            // The shift by 18 removes the remaining scale, including the 1/8 of the 2-D transform.
            // Continuing the example: 32 * 8192 = 262144, then (262144 + 131072) >> 18 = 1, plus
            // 128 gives 129.
            int64_t v = ((o[k] + (1 << 17)) >> 18) + 128;
            out[k * 8 + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

}  // namespace

// A fixed seed makes the 3000 blocks the same on every run. The trials cycle through three kinds
// of block, so each shortcut in the decoder's transform is compared against the plain formula.
TEST(Jpeg, InverseDctMatchesPlainFormula) {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 3000; ++trial) {
        int16_t block[64] = {};
        if (trial % 3 == 0) {  // only the first ten zig-zag positions: the 4x4 shortcut
            // The first ten zig-zag positions, given as row * 8 + column indices, all lie in the
            // top-left 4 x 4.
            const int low[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
            for (int k : low)
                if (rng() % 2 == 0) block[k] = int16_t(int(rng() % 2047) - 1023);
        } else if (trial % 3 == 1) {  // DC only: the flat shortcut
            block[0] = int16_t(int(rng() % 4095) - 2047);
        } else {  // sparse anywhere: the full transform
            // Coefficients fall among the first `used` positions in storage order, each set with
            // probability 1/3. The DC is always set.
            const int used = 1 + int(rng() % 64);
            for (int k = 0; k < used; ++k)
                if (rng() % 3 == 0 || k == 0) block[k] = int16_t(int(rng() % 2047) - 1023);
        }
        uint8_t got[64], want[64];
        // The last argument is the output stride in bytes, one row of 8 samples here.
        jpegInverseDCT(block, got, 8);
        referenceIdct(block, want);
        ASSERT_EQ(std::memcmp(got, want, 64), 0) << "trial " << trial;
    }
}

TEST(Jpeg, TransformAndColourConstants) {
    int16_t block[64] = {};
    uint8_t out[64];
    struct Dc {
        int16_t dc;
        uint8_t sample;
    };
    // DC alone gives a flat block. The row-then-column rounding traced in referenceIdct shows the
    // extremes: 1016 gives 127 + 128 = 255, and -1024 gives -128 + 128 = 0.
    for (Dc c : {Dc{0, 128}, Dc{-1024, 0}, Dc{1016, 255}, Dc{8, 129}}) {
        block[0] = c.dc;
        jpegInverseDCT(block, out, 8);
        for (uint8_t s : out) ASSERT_EQ(s, c.sample) << c.dc;
    }
    uint8_t rgb[3];
    // Neutral chroma (128) leaves Y as the grey value in every channel.
    jpegYCbCrToRGB(128, 128, 128, rgb);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{128, 128, 128}));
    // With Cb neutral and Cr at 255, red overflows and is clamped to 255, green drops by about
    // 90.7 to 164, and blue stays at 255.
    jpegYCbCrToRGB(255, 128, 255, rgb);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{255, 164, 255}));
    // The 2x2 route's vector form gives the table formula's values.
    for (int y = 0; y < 256; y += 17)
        for (int cb = 0; cb < 256; ++cb)
            for (int cr = 0; cr < 256; cr += 8) {
                uint8_t ys[8], cbs[8], crs[8], rgba[32];
                for (int i = 0; i < 8; ++i) ys[i] = uint8_t(y), cbs[i] = uint8_t(cb), crs[i] = uint8_t(cr + i);
                // Converts eight pixels at once and must match the scalar conversion for each,
                // with alpha 255. Cr runs through all 256 values in groups of eight.
                jpegYCbCrToRGBA8(ys, cbs, crs, rgba);
                for (int i = 0; i < 8; ++i) {
                    jpegYCbCrToRGB(y, cb, cr + i, rgb);
                    ASSERT_EQ(std::memcmp(rgba + 4 * i, rgb, 3), 0) << y << " " << cb << " " << cr + i;
                    ASSERT_EQ(rgba[4 * i + 3], 255);
                }
            }
}
