// Pins the QOIX and SQZ codecs: lossless round trips through the test
// encoders for every variant, the loaders' pixel types and refusals, and
// hostile inputs that must fail cleanly instead of reading past the data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vimora/codecs/qoi10b.h"
#include "vimora/codecs/qoi2avg.h"
#include "vimora/codecs/qoiplane.h"
#include "vimora/codecs/sqz.h"
#include "vimora/image.h"
#include "vimora/support/codec_encoders.h"
#include "vimora/memory.h"

namespace {

using namespace vimora;

// Drives the QOIX and SQZ decoders both directly and through Image::loadFromMemory, using files
// from the testenc encoders. QOIX tests use testPicture, while SQZ tests use smoothPicture and
// judge lossy output with psnr. The direct QOIX decoders return a buffer the caller frees with
// vimora::freeMemory, or nullptr on refusal. SQZ_decode instead fills a caller buffer and returns
// a status code and the size it needs. Patched bytes, withSize and sqzHeader reach the refusal
// paths, and loadBytes returns the Image even on failure so its error can be read.
constexpr int kEditorFlags = 0x21A0C00;  // 8-bit RGBA, straight alpha, top-down, gapless

// A picture with gradients, flat runs, a repeated palette, noise and
// alpha steps, so that every opcode family gets used.
std::vector<uint8_t> testPicture(int w, int h, int channels, unsigned seed = 7) {
    // Later rules override earlier ones: noise beats the flat run and the recurring colours, and
    // the alpha rule beats all three on the alpha channel. Alpha is 255 in the left third, 128 to
    // 131 up to the middle, then 3x truncated to a byte, e.g. x = 90 gives 270, stored as 14.
    std::vector<uint8_t> px(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The seed advances on every sample, so equal arguments always produce equal
                // pictures.
                seed = seed * 1103515245u + 12345u;
                int v = (x * 3 + y * 2 + c * 40) & 255;
                if (x > w / 2 && x < w / 2 + 6) v = 77;            // flat run
                if ((x / 4 + y) % 9 == 0) v = (c * 90) & 255;       // recurring colours
                if (((seed >> 16) & 15) == 0) v = (seed >> 8) & 255;  // noise
                bool alpha = (channels == 4 && c == 3) || (channels == 2 && c == 1);
                if (alpha) v = x < w / 3 ? 255 : (x < w / 2 ? 128 + (y & 3) : 3 * x);
                px[(size_t(y) * w + x) * channels + c] = uint8_t(v);
            }
    return px;
}

// Channel counts 3 and 4 go through qoix_decode, and 1 and 2 through qoiplane_decode. Either way
// the rows come back gapless, e.g. a pitch of 53 * 3 = 159 bytes.
TEST(QoixCodec, EightBitRoundTripsEveryChannelCount) {
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        const int w = 53, h = 31;
        std::vector<uint8_t> px = testPicture(w, h, channels);
        std::vector<uint8_t> file = testenc::encodeQoix8(px.data(), w, h, channels);
        qoi_desc desc;
        uint8_t* out = nullptr;
        if (channels >= 3)
            out = qoix_decode(file.data(), file.size(), &desc, 0);
        else
            out = qoiplane_decode(file.data(), file.size(), &desc, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(desc.pitchBytes, uint32_t(w * channels));
        EXPECT_EQ(0, std::memcmp(out, px.data(), px.size()));
        vimora::freeMemory(out);
    }
}

TEST(QoixCodec, TenBitRoundTripsAndExpandsTo16Bits) {
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        const int w = 41, h = 19;
        std::vector<uint8_t> px = testPicture(w, h, channels, 3);
        std::vector<uint16_t> samples(px.size());
        // Each 8-bit value times 4, plus i % 4, spreads samples over the 10-bit range and varies
        // the low two bits; the mask keeps them within 0..1023.
        for (size_t i = 0; i < px.size(); ++i) samples[i] = uint16_t((px[i] * 4 + (i % 4)) & 1023);
        samples[0] = 1023;
        samples[1] = 512;
        std::vector<uint8_t> file = testenc::encodeQoix10(samples.data(), w, h, channels);
        qoi_desc desc;
        uint8_t* out = qoi10b_decode(file.data(), file.size(), &desc, 0);
        ASSERT_NE(out, nullptr);
        const uint16_t* o = reinterpret_cast<const uint16_t*>(out);
        // Both pinned values fit v * 64 + v / 16: 65472 + 63 for 1023, and 32768 + 32 for 512.
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(o[i], qoi10bExpand(samples[i])) << i;
        EXPECT_EQ(o[0], 65535);
        EXPECT_EQ(o[1], 32800);
        vimora::freeMemory(out);
    }
}

// Width and height sit big-endian at bytes 4-7 and 8-11. 400,000,000 pixels are refused and
// 399,980,000 accepted, so the limit lies between them; a zero width is refused too.
TEST(QoixCodec, HeaderLimits) {
    std::vector<uint8_t> px(4 * 8 * 8, 9);
    std::vector<uint8_t> file = testenc::encodeQoix8(px.data(), 8, 8, 4);
    qoi_desc desc;
    auto withSize = [&](uint32_t w, uint32_t h) {
        std::vector<uint8_t> f = file;
        for (int i = 0; i < 4; ++i) {
            f[4 + i] = uint8_t(w >> (24 - 8 * i));
            f[8 + i] = uint8_t(h >> (24 - 8 * i));
        }
        return f;
    };
    std::vector<uint8_t> big = withSize(20000, 20000);
    EXPECT_FALSE(qoixReadHeader(big.data(), big.size(), &desc));
    std::vector<uint8_t> justUnder = withSize(19999, 20000);
    EXPECT_TRUE(qoixReadHeader(justUnder.data(), justUnder.size(), &desc));
    std::vector<uint8_t> zero = withSize(0, 5);
    EXPECT_FALSE(qoixReadHeader(zero.data(), zero.size(), &desc));
}

TEST(QoixCodec, ShortPayloadRepeatsTheLastPixelAndReservedOpcodeFails) {
    // 4 x 2 RGB: one literal, then the opcodes run out.
    std::vector<uint8_t> file = {'q', 'o', 'i', 'x', 0, 0, 0, 4, 0, 0, 0, 2, 0, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The header is 25 bytes, so opcodes start at offset 25. The seven pixels after the literal
    // copy it, which the loop checks through each pixel's blue byte.
    file.insert(file.end(), {0xFD, 10, 20, 30, 0, 0, 0, 0});
    qoi_desc desc;
    uint8_t* out = qoix_decode(file.data(), file.size(), &desc, 0);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i * 3 + 2], 30) << i;
    vimora::freeMemory(out);

    std::vector<uint8_t> ten = {'q', 'o', 'i', 'x', 0, 0, 0, 4, 0, 0, 0, 2, 0, 3, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Putting 10 where the 8-bit file had 8 selects the 10-bit decoder, which must return nullptr
    // here.
    ten.insert(ten.end(), {0xF9, 0, 0, 0, 0});  // F8-FB are reserved
    EXPECT_EQ(qoi10b_decode(ten.data(), ten.size(), &desc, 0), nullptr);
}

TEST(QoixCodec, PayloadMustBeAbleToDescribeThePicture) {
    // A 4-byte payload may stand for at most (4 + 1) x 4096 pixels.
    auto file = [](uint32_t width) {
        std::vector<uint8_t> f = {'q', 'o', 'i', 'x'};
        for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(width >> s));
        f.insert(f.end(), {0, 0, 0, 1, 0, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        f.insert(f.end(), {0xFD, 10, 20, 30, 0, 0, 0, 0});
        return f;
    };
    qoi_desc desc;
    // Only the width varies and the same single literal follows, so 5 * 4096 = 20480 pixels is the
    // most allowed and one more is refused.
    std::vector<uint8_t> fits = file(5 * 4096);
    uint8_t* out = qoix_decode(fits.data(), fits.size(), &desc, 0);
    ASSERT_NE(out, nullptr);
    // This is the blue byte of pixel 20479: 3 * 20479 + 2.
    EXPECT_EQ(out[3 * (5 * 4096 - 1) + 2], 30);  // the fill repeats the last pixel
    vimora::freeMemory(out);
    std::vector<uint8_t> tooMany = file(5 * 4096 + 1);
    EXPECT_EQ(qoix_decode(tooMany.data(), tooMany.size(), &desc, 0), nullptr);
}

// Returns the Image whatever the outcome; callers check error or isValid and free the allocation
// themselves.
Image loadBytes(const std::vector<uint8_t>& bytes, int flags) {
    Image image;
    image.loadFromMemory(bytes.data(), bytes.size(), flags);
    return image;
}

// With flags 0, 10-bit files widen to 16-bit types and alpha mode 2 yields the rgbap and lap
// types; with the editor flags every file becomes rgba8. The aspect and dpi given to the encoder
// must come back unchanged.
TEST(QoixLoader, FileTypesAndTheEditorFlags) {
    struct Case {
        int channels, depth, alphaMode;
        PixelType own;
    } cases[] = {
        {1, 8, 0, l8},      {2, 8, 0, la8},     {3, 8, 0, rgb8},     {4, 8, 0, rgba8},
        {4, 8, 2, rgbap8},  {1, 10, 0, l16},    {2, 10, 2, lap16},   {3, 10, 0, rgb16},   {4, 10, 2, rgbap16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.depth << "bit alpha " << c.alphaMode);
        const int w = 12, h = 7;
        std::vector<uint8_t> px = testPicture(w, h, c.channels, 11);
        testenc::QoixOptions options;
        options.alphaMode = c.alphaMode;
        options.aspect = 1.5f;
        options.dpi = 300.0f;
        std::vector<uint8_t> file;
        if (c.depth == 8) {
            file = testenc::encodeQoix8(px.data(), w, h, c.channels, options);
        } else {
            // Widening the 0..255 picture keeps every sample inside the 10-bit range.
            std::vector<uint16_t> s(px.begin(), px.end());
            file = testenc::encodeQoix10(s.data(), w, h, c.channels, options);
        }
        Image own = loadBytes(file, 0);
        ASSERT_TRUE(own.isValid()) << own.error;
        EXPECT_EQ(own.type, c.own);
        EXPECT_FLOAT_EQ(own.pixelAspectRatio, 1.5f);
        EXPECT_FLOAT_EQ(own.dpi, 300.0f);
        vimora::freeMemory(own.allocation);

        Image editor = loadBytes(file, kEditorFlags);
        ASSERT_TRUE(editor.isValid()) << editor.error;
        EXPECT_EQ(editor.type, rgba8);
        vimora::freeMemory(editor.allocation);
    }
}

TEST(QoixLoader, PlaneCodecRefusesPremultipliedAlpha) {
    // The grey codec accepts alpha modes 0 and 1 only.
    std::vector<uint8_t> px = testPicture(8, 8, 2);
    testenc::QoixOptions options;
    options.alphaMode = 2;
    Image image = loadBytes(testenc::encodeQoix8(px.data(), 8, 8, 2, options), 0);
    EXPECT_STREQ(image.error, "Image decoding failed");
    EXPECT_EQ(image.type, unknown);
}

// After checking that the LZ4 option sets byte 16 to 1, each refusal corrupts a fresh copy in one
// field, so each failure has a single cause.
TEST(QoixLoader, Lz4LayerAndItsRefusals) {
    const int w = 64, h = 40;
    std::vector<uint8_t> px = testPicture(w, h, 4, 5);
    testenc::QoixOptions options;
    options.lz4 = true;
    std::vector<uint8_t> packed = testenc::encodeQoix8(px.data(), w, h, 4, options);
    ASSERT_EQ(packed[16], 1);
    Image image = loadBytes(packed, 0);
    ASSERT_TRUE(image.isValid()) << image.error;
    EXPECT_EQ(0, std::memcmp(image.data, px.data(), px.size()));
    vimora::freeMemory(image.allocation);

    auto refused = [](std::vector<uint8_t> f, const char* message) {
        Image i = loadBytes(f, 0);
        EXPECT_STREQ(i.error, message);
        EXPECT_EQ(i.type, unknown);
        vimora::freeMemory(i.allocation);
    };
    std::vector<uint8_t> f = packed;
    f[16] = 2;  // unknown compression
    refused(f, "Image decoding failed");
    f = packed;
    // Bytes 25-28 hold the stated size big-endian, with byte 28 the low byte; a top byte of 0x80
    // makes it negative as a signed 32-bit value.
    f[25] = 0x80;  // negative stated size
    refused(f, "Image decoding failed");
    f = packed;
    f[28] ^= 1;  // stated size off by one: the block no longer matches it
    refused(f, "Image decoding failed");
    f = packed;
    f[25] = 0x7F;  // a size no block of this length can produce
    refused(f, "Image decoding failed");
    f.assign(packed.begin(), packed.begin() + packed.size() / 2);  // cut block
    refused(f, "Image decoding failed");
    // Contradictory flags get their own message even on a valid file.
    Image contradictory = loadBytes(packed, loadAlpha | loadNoAlpha);
    EXPECT_STREQ(contradictory.error, "Invalid image decoding flags");
    f = packed;
    f[4] = 0x01, f[5] = 0x10, f[6] = 0, f[7] = 0, f[8] = f[9] = f[10] = 0, f[11] = 1;  // 17,825,792 x 1
    refused(f, "Can't have an image that exceeds Vimora size limitations");
}

// Values are 128 + 100 * sin * cos and stay within 28..228, so nothing clips and lossy modes can
// reach high PSNR.
std::vector<uint8_t> smoothPicture(int w, int h, int planes) {
    std::vector<uint8_t> px(size_t(w) * h * planes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < planes; ++c)
                px[(size_t(y) * w + x) * planes + c] =
                    uint8_t(128 + 100 * std::sin(x * 0.11 + c) * std::cos(y * 0.07 - c));
    return px;
}

// 10 * log10(255^2 / mean squared error), with n moved to the numerator; identical inputs return
// 999 instead of dividing by zero.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 999.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Modes 0 (1 plane) and 1 (3 planes) must reproduce the input exactly for all 4 scan orders and 1
// to 3 levels, here at odd sizes 67 x 45.
TEST(SqzCodec, ReversibleModesAreLosslessInEveryScanOrder) {
    for (int mode : {0, 1})
        for (int scan = 0; scan < 4; ++scan)
            for (int levels : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " scan " << scan << " levels " << levels);
                const int w = 67, h = 45, planes = mode == 0 ? 1 : 3;
                std::vector<uint8_t> px = smoothPicture(w, h, planes);
                testenc::SqzOptions o;
                o.colorMode = mode, o.scanOrder = scan, o.levels = levels;
                std::vector<uint8_t> stream = testenc::encodeSqz(px.data(), w, h, o);
                std::vector<uint8_t> out(px.size());
                // size carries the buffer's capacity in, as the BUFFER_TOO_SMALL checks below rely
                // on.
                size_t size = out.size();
                SQZ_image_descriptor_t d;
                ASSERT_EQ(SQZ_decode(stream.data(), stream.size(), out.data(), &size, &d), SQZ_OK);
                EXPECT_EQ(d.width, w);
                EXPECT_EQ(d.num_planes, planes);
                EXPECT_EQ(out, px);
            }
}

// Each mode's full stream must beat 45 dB. Streams capped at 1/16, 1/4 and 1/2 of that length must
// still decode with d.flag 1 and improve as they grow, without passing the full stream; 1e-9
// absorbs rounding.
TEST(SqzCodec, LossyModesAndCutStreamsDegradeGracefully) {
    const int w = 64, h = 48;
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        const int planes = mode == 0 ? 1 : 3;
        std::vector<uint8_t> px = smoothPicture(w, h, planes);
        testenc::SqzOptions o;
        o.colorMode = mode, o.scanOrder = 3, o.levels = 3;
        std::vector<uint8_t> full = testenc::encodeSqz(px.data(), w, h, o);
        std::vector<uint8_t> out(px.size());
        size_t size = out.size();
        SQZ_image_descriptor_t d;
        ASSERT_EQ(SQZ_decode(full.data(), full.size(), out.data(), &size, &d), SQZ_OK);
        const double whole = psnr(out.data(), px.data(), px.size());
        EXPECT_GT(whole, 45.0);
        // Starting at 0 means the first cut needs only a positive PSNR.
        double previous = 0;
        for (size_t divisor : {16, 4, 2}) {  // longer streams look better
            o.maxBytes = full.size() / divisor;
            std::vector<uint8_t> cut = testenc::encodeSqz(px.data(), w, h, o);
            ASSERT_EQ(SQZ_decode(cut.data(), cut.size(), out.data(), &size, &d), SQZ_OK);
            EXPECT_EQ(d.flag, 1);
            double q = psnr(out.data(), px.data(), px.size());
            EXPECT_GT(q, previous);
            EXPECT_LE(q, whole + 1e-9);
            previous = q;
        }
    }
}

// Packs 48 bits sent as 6 big-endian bytes: 0xA5 on top, width - 1 and height - 1 in 16 bits each,
// mode in bits 6-7, levels - 1 in bits 3-5, scan in bits 1-2 and bit 0 clear. A 64 x 64 picture
// stores 63 and 63.
std::vector<uint8_t> sqzHeader(int w, int h, int mode, int levels, int scan) {
    uint64_t bits = (uint64_t(0xA5) << 40) | (uint64_t(w - 1) << 24) | (uint64_t(h - 1) << 8) |
                    (uint64_t(mode) << 6) | (uint64_t(levels - 1) << 3) | (uint64_t(scan) << 1);
    std::vector<uint8_t> out;
    for (int s = 40; s >= 0; s -= 8) out.push_back(uint8_t(bits >> s));
    return out;
}

TEST(SqzCodec, HeaderChecksAndReturnCodes) {
    SQZ_image_descriptor_t d;
    size_t size = 0;
    std::vector<uint8_t> h = sqzHeader(7, 100, 0, 1, 0);
    EXPECT_EQ(SQZ_decode(h.data(), h.size(), nullptr, &size, &d), SQZ_OUT_OF_RANGE);
    h = sqzHeader(64, 64, 1, 6, 0);  // at most 4 levels at 64 x 64
    EXPECT_EQ(SQZ_decode(h.data(), h.size(), nullptr, &size, &d), SQZ_OUT_OF_RANGE);
    // A null output buffer works as a size query: the call reports SQZ_BUFFER_TOO_SMALL, writes
    // the 64 * 64 * 3 = 12288 bytes needed into size, and fills the descriptor.
    h = sqzHeader(64, 64, 1, 4, 2);
    EXPECT_EQ(SQZ_decode(h.data(), h.size(), nullptr, &size, &d), SQZ_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, size_t(64 * 64 * 3));
    EXPECT_EQ(d.num_levels, 4);
    EXPECT_EQ(d.scan_order, 2);
    // 22 bytes of stream cannot stand for a 9475 x 17153 picture.
    const uint8_t hostile[] = {0xA5, 0x25, 0x02, 0x43, 0x00, 0x71, 0x2D, 0xA5, 0x02, 0x43, 0x6F,
                               0x69, 0x66, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x90, 0x04};
    EXPECT_EQ(SQZ_decode(hostile, sizeof hostile, nullptr, &size, &d), SQZ_OUT_OF_RANGE);
    // A real 100-byte buffer is still short of the 12288 bytes needed.
    std::vector<uint8_t> small(100);
    size = small.size();
    EXPECT_EQ(SQZ_decode(h.data(), h.size(), small.data(), &size, &d), SQZ_BUFFER_TOO_SMALL);
    // A wrong first byte, and 3 bytes against a 6-byte header, both count as invalid arguments
    // rather than out of range.
    h[0] = 0xA4;
    EXPECT_EQ(SQZ_decode(h.data(), h.size(), nullptr, &size, &d), SQZ_INVALID_ARGUMENTS);
    EXPECT_EQ(SQZ_decode(h.data(), 3, nullptr, &size, &d), SQZ_INVALID_ARGUMENTS);
}

// Through the loader, mode 0 yields l8 and the colour modes rgb8, while the editor flags turn all
// four into rgba8.
TEST(SqzLoader, PixelTypesAndRefusals) {
    const int w = 32, h = 24;
    for (int mode : {0, 1, 2, 3}) {
        const int planes = mode == 0 ? 1 : 3;
        std::vector<uint8_t> px = smoothPicture(w, h, planes);
        testenc::SqzOptions o;
        o.colorMode = mode, o.levels = 2;
        Image own = loadBytes(testenc::encodeSqz(px.data(), w, h, o), 0);
        ASSERT_TRUE(own.isValid()) << own.error;
        EXPECT_EQ(own.type, mode == 0 ? l8 : rgb8);
        vimora::freeMemory(own.allocation);
        Image editor = loadBytes(testenc::encodeSqz(px.data(), w, h, o), kEditorFlags);
        ASSERT_TRUE(editor.isValid()) << editor.error;
        EXPECT_EQ(editor.type, rgba8);
        vimora::freeMemory(editor.allocation);
    }
    // The first 9 bytes of the codec test's hostile stream reach the loader as an I/O failure.
    Image huge = loadBytes({0xA5, 0x25, 0x02, 0x43, 0x00, 0x71, 0x2D, 0xA5, 0x02}, 0);
    EXPECT_STREQ(huge.error, "I/O failure while decoding image");
    Image notSqz = loadBytes({0xA5, 1, 2}, 0);  // identified by its first byte, refused by the loader
    EXPECT_STREQ(notSqz.error, "I/O failure while decoding image");
    EXPECT_EQ(notSqz.type, unknown);
    std::vector<uint8_t> px = smoothPicture(w, h, 1);
    testenc::SqzOptions o;
    o.levels = 2;
    // On this path contradictory flags report an unsupported conversion, where the PNG and QOIX
    // loaders report invalid flags.
    Image contradictory = loadBytes(testenc::encodeSqz(px.data(), w, h, o), loadAlpha | loadNoAlpha);
    EXPECT_STREQ(contradictory.error, "Unsupported image pixel type conversion");
    vimora::freeMemory(contradictory.allocation);
}

}  // namespace
