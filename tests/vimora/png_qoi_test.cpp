// Pins the PNG loader to ImageMagick's decoding of the same files (8 and 16
// bits, grey, palette, transparency, interlacing), its pHYs handling and its
// refusal of images whose decoded size could overflow; savePNG by round
// trips read back here and by ImageMagick; the QOI loader by round trips
// through qoi.h's own encoder.
#include <gtest/gtest.h>

#include <qoi.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vimora/image.h"
#include "vimora/plugin.h"
#include "vimora/support/tools.h"
#include "vimora/memory.h"

using namespace vimora;
using namespace vimora_test;

namespace {

// Checks the PNG and QOI loaders, and savePNG, against outside references. ImageMagick's command
// line turns PPM or PAM sources in a ScratchDir into PNG files. Each file is loaded with
// Image::loadFromMemory and compared with ImageMagick's raw 16-bit decoding of the same file.
// crc32, put32 and chunk build PNG chunks by hand, so tests can splice a pHYs chunk into a real
// file or forge an IHDR header. kRGBA16 asks for 16-bit RGBA, the one layout ours() can flatten,
// so every pixel comparison happens at that width.
constexpr int kRGBA16 = loadRGB | loadAlpha | load16Bit;

// A 16-bit RGBA PAM with real 16-bit content and a varying alpha.
std::vector<uint8_t> makePam16(int width, int height) {
    // MAXVAL 65535 means two bytes per sample, written most significant first below, so a 61 x 37
    // picture takes 61 * 37 * 4 * 2 = 18056 bytes after the header.
    std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                         "\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    // A fixed seed keeps the blue noise, and so every file made from it, the same on each run.
    std::mt19937 rng(9);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red ramps across x and green down y, each over the full 16-bit range. Alpha is 0
            // wherever x + y is a multiple of 7 and otherwise 30000 + 100x, which at x = 60
            // reaches 36000 and still fits in 16 bits.
            uint16_t v[4] = {uint16_t(x * 65535 / width), uint16_t(y * 65535 / height), uint16_t(rng()),
                             uint16_t((x + y) % 7 == 0 ? 0 : 30000 + x * 100)};
            for (uint16_t c : v) out.push_back(uint8_t(c >> 8)), out.push_back(uint8_t(c));
        }
    return out;
}

// ImageMagick's decoding as 16-bit big-endian RGBA.
std::vector<uint16_t> magickRGBA16(const std::string& png, const ScratchDir& dir) {
    std::string raw = dir.file("magick.raw");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros compile only in functions that
    // return void.
    EXPECT_TRUE(run("convert " + png + " -depth 16 -endian MSB rgba:" + raw));
    std::vector<uint8_t> bytes = readFile(raw);
    std::vector<uint16_t> out(bytes.size() / 2);
    // Joining each big-endian byte pair into a value lets the result compare by value with ours(),
    // whatever the host byte order.
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return out;
}

// Copies width * 8 bytes from each row's pitch offset into a tight buffer, dropping any row
// padding; callers load with kRGBA16 first so the layout is rgba16.
std::vector<uint16_t> ours(const Image& image) {
    std::vector<uint16_t> out(size_t(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.data() + size_t(y) * image.width * 4, image.data + ptrdiff_t(y) * image.pitch, size_t(image.width) * 8);
    return out;
}

// PNG's CRC-32, computed bit by bit with the reflected polynomial 0xEDB88320: 0u - (crc & 1) is
// all ones when the low bit is set and zero otherwise, so the polynomial is XORed in only after
// shifting out a 1.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t crc = ~0u;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// Lays out length, type, body and CRC; the CRC starts at offset 4 so it covers type and body but
// not the length.
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> c;
    put32(c, uint32_t(body.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    put32(c, crc32(c.data() + 4, body.size() + 4));
    return c;
}

}  // namespace

// Each case has ImageMagick write out.png, then loads it twice. Flags 0 pin the native type, and
// kRGBA16 lets palette, grey, 2-bit and 8-bit files share one sample-by-sample comparison with
// ImageMagick.
TEST(Png, MatchesImageMagick) {
    ScratchDir dir;
    writeFile(dir.file("src.ppm"), makeTestPpm(61, 37, 2));
    writeFile(dir.file("src16.pam"), makePam16(61, 37));
    struct Case {
        const char* name;
        std::string command;  // makes out.png from the sources
        int fileType;         // type when loaded without flags
    };
    const std::string src = dir.file("src.ppm"), src16 = dir.file("src16.pam"), out = dir.file("out.png");
    const Case cases[] = {
        {"rgb8", "convert " + src + " PNG24:" + out, rgb8},
        {"rgba8", "convert " + src16 + " -depth 8 PNG32:" + out, rgba8},
        {"rgba16", "convert " + src16 + " PNG64:" + out, rgba16},
        {"rgb16", "convert " + src16 + " -alpha off PNG48:" + out, rgb16},
        {"grey8", "convert " + src + " -colorspace Gray -depth 8 PNG:" + out, l8},
        {"grey16 with alpha", "convert " + src16 + " -colorspace Gray -depth 16 PNG:" + out, la16},
        {"palette", "convert " + src + " -colors 50 PNG8:" + out, rgb8},
        {"palette with transparency", "convert " + src16 + " -depth 8 -colors 40 PNG8:" + out, rgba8},
        {"interlaced rgba8", "convert " + src16 + " -depth 8 -interlace PNG PNG32:" + out, rgba8},
        {"interlaced grey16", "convert " + src16 + " -alpha off -colorspace Gray -depth 16 -interlace PNG PNG:" + out, l16},
        {"2-bit grey", "convert " + src + " -colorspace Gray -depth 2 PNG:" + out, l8},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(c.command)) << c.name;
        std::vector<uint8_t> bytes = readFile(out);
        Image native, wide;
        // Flags 0 keep the file's own layout, e.g. the 2-bit grey file comes back as l8, and
        // palette files as rgb8 or rgba8 depending on transparency.
        ASSERT_TRUE(native.loadFromMemory(bytes.data(), bytes.size(), 0)) << c.name << ": " << native.error;
        EXPECT_EQ(native.type, c.fileType) << c.name;
        ASSERT_TRUE(wide.loadFromMemory(bytes.data(), bytes.size(), kRGBA16)) << c.name;
        ASSERT_EQ(wide.type, rgba16);
        EXPECT_EQ(ours(wide), magickRGBA16(out, dir)) << c.name;
        vimora::freeMemory(native.allocation);
        vimora::freeMemory(wide.allocation);
    }
}

// Pins how flags choose the output type, and that a reload into the same Image releases its
// earlier block but never one the caller has taken.
TEST(Png, FlagsAndAdoption) {
    ScratchDir dir;
    writeFile(dir.file("src16.pam"), makePam16(20, 10));
    ASSERT_TRUE(run("convert " + dir.file("src16.pam") + " -depth 8 PNG32:" + dir.file("a.png")));
    ASSERT_TRUE(run("convert " + dir.file("src16.pam") + " PNG64:" + dir.file("b.png")));
    std::vector<uint8_t> rgba = readFile(dir.file("a.png")), deep = readFile(dir.file("b.png"));
    Image image;
    // 0x21A0C00 is the value the QOIX tests call kEditorFlags; for this 20-pixel-wide file it
    // gives rgba8 with pitch 20 * 4 = 80 and data at the very start of the allocation.
    ASSERT_TRUE(image.loadFromMemory(rgba.data(), rgba.size(), 0x21A0C00));
    EXPECT_EQ(image.type, rgba8);
    EXPECT_EQ(image.pitch, 80);
    EXPECT_EQ(image.data, image.allocation);
    // A 16-bit file loaded with load8Bit keeps its alpha but narrows to rgba8.
    ASSERT_TRUE(image.loadFromMemory(deep.data(), deep.size(), load8Bit));  // frees the first block
    EXPECT_EQ(image.type, rgba8);
    // Float plus greyscale still keeps the file's alpha, hence laf32.
    ASSERT_TRUE(image.loadFromMemory(deep.data(), deep.size(), loadFloat32 | loadGreyscale));
    EXPECT_EQ(image.type, laf32);
    // Hand-over: the caller takes the block and resets the record; the next
    // load must not free the block it no longer owns.
    uint8_t* handedOver = image.allocation;
    // The fresh record no longer points at the block, so the next load has nothing of its own to
    // free; the later freeMemory(handedOver) would be a second free if the loader released it.
    image = Image();
    image.error = nullptr;
    ASSERT_TRUE(image.loadFromMemory(rgba.data(), rgba.size(), 0));
    vimora::freeMemory(handedOver);
    EXPECT_FALSE(image.loadFromMemory(deep.data(), deep.size(), loadAlpha | loadNoAlpha));
    EXPECT_STREQ(image.error, "Invalid image decoding flags");
    EXPECT_EQ(image.type, unknown);
    vimora::freeMemory(image.allocation);
}

TEST(Png, PhysChunkAndRefusedHeaders) {
    ScratchDir dir;
    writeFile(dir.file("src.ppm"), makeTestPpm(8, 4, 1));
    ASSERT_TRUE(run("convert " + dir.file("src.ppm") + " PNG24:" + dir.file("plain.png")));
    const std::vector<uint8_t> plain = readFile(dir.file("plain.png"));
    // The signature is 8 bytes and IHDR's length field 4 more, so its type sits at offset 12. IHDR
    // ends at 8 + 4 + 4 + 13 + 4 = 33, which is where withPhys inserts its chunk.
    ASSERT_EQ(std::memcmp(plain.data() + 12, "IHDR", 4), 0);
    auto withPhys = [&](uint32_t x, uint32_t y, uint8_t unit) {
        std::vector<uint8_t> body;
        put32(body, x), put32(body, y), body.push_back(unit);
        std::vector<uint8_t> c = chunk("pHYs", body), png = plain;
        png.insert(png.begin() + 33, c.begin(), c.end());
        return png;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        float aspect, dpi;
    };
    // -1 marks an unknown value. With unit 1 (per metre), 2835 / 39.37008 is about 72 dpi, and
    // equal x and y give aspect 1. Unit 0 carries only a ratio, so 2 by 1 gives aspect 2 and
    // leaves dpi at -1.
    const Case cases[] = {
        {plain, -1.0f, -1.0f},
        {withPhys(2835, 2835, 1), 1.0f, float(2835 / 39.37008)},
        {withPhys(2, 1, 0), 2.0f, -1.0f},
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.loadFromMemory(c.bytes.data(), c.bytes.size(), 0));
        EXPECT_FLOAT_EQ(image.pixelAspectRatio, c.aspect);
        EXPECT_FLOAT_EQ(image.dpi, c.dpi);
        vimora::freeMemory(image.allocation);
    }
    // Headers whose decoded size could overflow, or that tiny data could
    // never fill, are refused before the decoder allocates for them.
    auto header = [&](uint32_t w, uint32_t h, uint8_t depth, uint8_t colour) {
        // Only the IHDR differs between refusals: compression, filter and interlace are 0, and
        // each case gets the same short IDAT and an empty IEND.
        std::vector<uint8_t> png(plain.begin(), plain.begin() + 8), body;
        put32(body, w), put32(body, h);
        body.insert(body.end(), {depth, colour, 0, 0, 0});
        for (auto& c : {chunk("IHDR", body), chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}),
                        chunk("IEND", {})})
            png.insert(png.end(), c.begin(), c.end());
        return png;
    };
    struct Refusal {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // For scale, 16384 x 16384 at 8 bytes per pixel is 2^31 bytes, and 2^20 x 2^12 palette pixels
    // are 2^32. 3000 x 3000 RGB needs 27,000,000 bytes from an IDAT of a few bytes. The
    // 20,000,000-wide row hits the library's own size limit, which has its own message.
    const Refusal refusals[] = {
        {header(16384, 16384, 16, 6), "Image decoding failed"},
        {header(1 << 20, 1 << 12, 8, 3), "Image decoding failed"},
        {header(3000, 3000, 8, 2), "Image decoding failed"},
        {header(20000000, 1, 8, 0), "Can't have an image that exceeds Vimora size limitations"},
    };
    for (const Refusal& r : refusals) {
        Image image;
        EXPECT_FALSE(image.loadFromMemory(r.bytes.data(), r.bytes.size(), 0));
        EXPECT_STREQ(image.error, r.message);
    }
}

// Saves every 8- and 16-bit grey, grey-alpha, RGB and RGBA layout with three flag values. Each
// file is read back by the loader and by ImageMagick, and float pixels must be refused without
// writing.
TEST(Png, SaveRoundTrips) {
    ScratchDir dir;
    std::mt19937 rng(4);
    for (PixelType type : {l8, l16, la8, la16, rgb8, rgb16, rgba8, rgba16}) {
        for (int flags : {0, 0x10, 0x1}) {
            Image image;
            image.type = type;
            image.width = 19;
            image.height = 7;
            image.layerCount = 1;
            // The 3 spare bytes make savePNG honour pitch: an rgb8 row holds 19 * 3 = 57 bytes in
            // a pitch of 60. The gap bytes are filled too, but the comparison skips them.
            image.pitch = 19 * pixelTypeSize(type) + 3;  // rows with a gap
            image.allocation = image.data = static_cast<uint8_t*>(vimora::allocateMemory(size_t(image.pitch) * 7));
            // Mostly a slow ramp (i / 5), so filtering and compression see structure, with about
            // one byte in four random.
            for (int i = 0; i < image.pitch * 7; ++i) image.data[i] = uint8_t(rng() % 4 == 0 ? rng() : i / 5);
            image.error = nullptr;
            MemoryStream stream = makeWritableMemoryStream();
            ASSERT_TRUE(savePNG(&image, &memoryStreamCallbacks, &stream, 0, flags, nullptr));
            Image back;
            // stream.cursor is the count of bytes written and serves as the file length.
            ASSERT_TRUE(back.loadFromMemory(stream.bytes, stream.cursor, 0)) << back.error;
            EXPECT_EQ(back.type, type);
            for (int y = 0; y < 7; ++y)
                EXPECT_EQ(std::memcmp(back.data + y * back.pitch, image.data + y * image.pitch, 19 * pixelTypeSize(type)), 0)
                    << type;
            // ImageMagick reads the same pixels.
            std::vector<uint8_t> png(stream.bytes, stream.bytes + stream.cursor);
            writeFile(dir.file("saved.png"), png);
            Image wide;
            ASSERT_TRUE(wide.loadFromMemory(png.data(), png.size(), kRGBA16));
            EXPECT_EQ(ours(wide), magickRGBA16(dir.file("saved.png"), dir)) << type;
            releaseMemoryStream(stream);
            for (Image* im : {&image, &back, &wide}) vimora::freeMemory(im->allocation);
        }
    }
    // One rgbaf32 pixel on a stack buffer, with no allocation, so nothing here is freed.
    Image floats;
    floats.type = rgbaf32;
    floats.width = floats.height = floats.layerCount = 1;
    float px[4] = {};
    floats.data = reinterpret_cast<uint8_t*>(px);
    floats.pitch = 16;
    MemoryStream stream = makeWritableMemoryStream();
    // The cursor staying at 0 shows the refusal comes before any byte is written; the next call
    // repeats the refusal with the fourth argument set to 1.
    EXPECT_FALSE(savePNG(&floats, &memoryStreamCallbacks, &stream, 0, 0, nullptr));
    EXPECT_EQ(stream.cursor, 0u);
    EXPECT_FALSE(savePNG(&floats, &memoryStreamCallbacks, &stream, 1, 0, nullptr));
}

// Encodes 3- and 4-channel pictures with qoi.h's encoder and checks the loader's exact bytes under
// four flag sets, then feeds it a forged header.
TEST(Qoi, RoundTripsThroughItsEncoder) {
    std::mt19937 rng(11);
    for (int channels : {3, 4}) {
        const int w = 33, h = 21;
        std::vector<uint8_t> pixels(size_t(w) * h * channels);
        // Runs of i / 97 give the encoder repeats and small differences, and about one byte in
        // three is random to force literals.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(rng() % 3 == 0 ? rng() : i / 97);
        qoi_desc desc{unsigned(w), unsigned(h), uint8_t(channels), QOI_SRGB};
        int length = 0;
        void* encoded = qoi_encode(pixels.data(), &desc, &length);
        ASSERT_NE(encoded, nullptr);
        Image image;
        ASSERT_TRUE(image.loadFromMemory(encoded, size_t(length), 0));
        EXPECT_EQ(image.type, channels == 3 ? rgb8 : rgba8);
        // The comparison reads the data as one contiguous block, so it also pins gapless rows for
        // flags 0.
        EXPECT_EQ(std::vector<uint8_t>(image.data, image.data + pixels.size()), pixels);
        // QOI carries no pixel aspect, so the loader reports -1.
        EXPECT_EQ(image.pixelAspectRatio, -1.0f);
        ASSERT_TRUE(image.loadFromMemory(encoded, size_t(length), loadRGB | loadNoAlpha));
        EXPECT_EQ(image.type, rgb8);
        // Dropping alpha packs pixels into 3 bytes each: pitch 3 * 33 = 99.
        EXPECT_EQ(image.pitch, 3 * w);
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(std::memcmp(image.data + 3 * i, pixels.data() + channels * i, 3), 0);
        // These flags give a 3-channel file alpha 255 on every pixel and let a 4-channel file keep
        // its own alpha.
        ASSERT_TRUE(image.loadFromMemory(encoded, size_t(length), 0x21A0C00));
        EXPECT_EQ(image.type, rgba8);
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(std::memcmp(image.data + 4 * i, pixels.data() + channels * i, 3), 0);
            ASSERT_EQ(image.data[4 * i + 3], channels == 4 ? pixels[4 * i + 3] : 255);
        }
        ASSERT_TRUE(image.loadFromMemory(encoded, size_t(length), loadGreyscale | load16Bit));
        EXPECT_EQ(image.type, channels == 3 ? l16 : la16);
        vimora::freeMemory(image.allocation);
        vimora::freeMemory(encoded);  // the library's copy of the encoder allocates
    }
    // A header promising far more pixels than the data could hold.
    uint8_t huge[22] = {'q', 'o', 'i', 'f', 0, 0, 0x40, 0, 0, 0, 0x40, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Image image;
    // The loader must fail on these 22 bytes instead of producing the promised picture.
    EXPECT_FALSE(image.loadFromMemory(huge, sizeof huge, 0));
    EXPECT_STREQ(image.error, "Image decoding failed");
}
