// Pins the image record's loading entry, format identification, load flags,
// memory stream and layout handling of the image library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vimora/image.h"
#include "vimora/internals/types.h"
#include "vimora/plugin.h"
#include "vimora/memory.h"

using namespace vimora;

// A record that was never loaded must already carry an error string, the unknown type and -1 for
// both pixel aspect ratio and dpi; the JPEG density tests use the same -1 for a value the file
// does not give.
TEST(ImageRecord, NeverLoadedRecordIsUninitialized) {
    Image image;
    EXPECT_STREQ(image.error, "Uninitialized image");
    EXPECT_EQ(image.type, unknown);
    EXPECT_EQ(image.pixelAspectRatio, -1.0f);
    EXPECT_EQ(image.dpi, -1.0f);
}

// Each input is decoded with flags 0. The expected message separates three outcomes: no signature
// matched ("Unidentified"), a format was recognised but this build refuses it, or it was
// recognised and decoding then failed.
TEST(ImageRecord, IdentificationAndRefusals) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    // Eighteen bytes: "BM", twelve zero bytes, then four bytes at offset 14. The 17-byte prefix
    // below falls back to "Unidentified", so identification needs all 18.
    std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
    // The two "qoif" inputs are recognised as a format and then fail in decoding, while the
    // three-byte input fails as an I/O failure instead.
    const Case cases[] = {
        {"", "Unidentified image format"},
        {"hello world", "Unidentified image format"},
        {bmp, "Cannot decode this image format in this build"},
        {bmp.substr(0, 17), "Unidentified image format"},
        {"DDS 1234", "Cannot decode this image format in this build"},
        {"GIF89a...", "Cannot decode this image format in this build"},
        {"GIF87a...", "Cannot decode this image format in this build"},
        {std::string("\xFF\x0A", 2), "Cannot decode this image format in this build"},
        {std::string("\xA5\x01\x02", 3), "I/O failure while decoding image"},
        {"qoif", "Image decoding failed"},
        {"qoixxxxxxxxx", "Image decoding failed"},
    };
    // Whatever the reason, a refused load must leave the type unknown and no allocation, so the
    // caller has nothing to free.
    for (const Case& c : cases) {
        Image image;
        EXPECT_FALSE(image.loadFromMemory(c.bytes.data(), c.bytes.size(), 0)) << c.bytes;
        EXPECT_STREQ(image.error, c.message) << c.bytes;
        EXPECT_EQ(image.type, unknown);
        EXPECT_EQ(image.allocation, nullptr);
    }
    // A null pointer with size 0 takes the same path as the empty string and must end as
    // unidentified.
    Image image;
    EXPECT_FALSE(image.loadFromMemory(nullptr, 0, 0));
    EXPECT_STREQ(image.error, "Unidentified image format");
}

// Identification only peeks: after recognising the three-byte JPEG start and the eight-byte PNG
// signature, the stream cursor must be back at 0.
TEST(ImageRecord, IdentifyLeavesPositionAndFollowsOrder) {
    std::string bytes = std::string("\xFF\xD8\xFF", 3);
    // The stream reads straight from the string's bytes, so `bytes` and `png` must outlive `s`,
    // which is reassigned to the second buffer below.
    MemoryStream s = makeReadOnlyMemoryStream(bytes.data(), bytes.size());
    EXPECT_EQ(Image::identifyFormatFromStream(&memoryStreamCallbacks, &s), ImageFormat::JPEG);
    EXPECT_EQ(s.cursor, 0u);
    std::string png = "\x89PNG\r\n\x1A\n";
    s = makeReadOnlyMemoryStream(png.data(), png.size());
    EXPECT_EQ(Image::identifyFormatFromStream(&memoryStreamCallbacks, &s), ImageFormat::PNG);
    EXPECT_EQ(s.cursor, 0u);
    // Run on the PNG signature, detectTGA must reject the bytes.
    EXPECT_FALSE(detectTGA(&memoryStreamCallbacks, &s));
}

// read works in whole elements like fread and moves the cursor only by the bytes of the elements
// it returns. seek takes whence as fseek does (0 from the start, 1 from the cursor, 2 from the
// end), returns -1 for a target outside [0, size] and then leaves the cursor where it was.
TEST(MemoryStream, ReadSeekTellEof) {
    const char bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    MemoryStream s = makeReadOnlyMemoryStream(bytes, 7);
    uint8_t buffer[16];
    // One element of 8 bytes does not fit in 7, so nothing is read and the cursor stays at 0.
    EXPECT_EQ(memoryStreamCallbacks.read(buffer, 8, 10, &s), 0u);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(memoryStreamCallbacks.read(buffer, 1, 10, &s), 7u);
    EXPECT_EQ(s.cursor, 7u);
    EXPECT_EQ(memoryStreamCallbacks.eof(&s), 1);
    EXPECT_EQ(memoryStreamCallbacks.seek(&s, 0, 2), 0);
    // 7 + 1 lies past the end; the refusal keeps the cursor at 7, as the next check shows.
    EXPECT_EQ(memoryStreamCallbacks.seek(&s, 1, 2), -1);
    EXPECT_EQ(s.cursor, 7u);
    // From cursor 7, an offset of -8 lands at -1, before the start.
    EXPECT_EQ(memoryStreamCallbacks.seek(&s, -8, 1), -1);
    EXPECT_EQ(memoryStreamCallbacks.seek(&s, 3, 0), 0);
    EXPECT_EQ(memoryStreamCallbacks.tell(&s), 3);
    EXPECT_EQ(memoryStreamCallbacks.eof(&s), 0);
    EXPECT_EQ(memoryStreamCallbacks.read(buffer, 2, 3, &s), 2u);  // 4 bytes left: two whole elements
    // The cursor moved from 3 by the 4 bytes of the two elements, not by the 6 requested.
    EXPECT_EQ(s.cursor, 7u);

    // A writable stream grows as it is written: 3 one-byte elements, then 2 two-byte elements
    // ("defg"), give 7 bytes and cursor 7.
    MemoryStream w = makeWritableMemoryStream();
    EXPECT_EQ(memoryStreamCallbacks.write("abc", 1, 3, &w), 3u);
    EXPECT_EQ(memoryStreamCallbacks.write("defg", 2, 2, &w), 2u);
    EXPECT_EQ(w.cursor, 7u);
    EXPECT_EQ(std::memcmp(w.bytes, "abcdefg", 7), 0);
    // The writable stream owns `w.bytes`, which has to be released explicitly.
    releaseMemoryStream(w);
}

// The load-flag table: rows are the 18 source types, columns the flags in the
// order they apply.
TEST(LoadFlags, EveryFlagMapsEveryType) {
    // Column f of the table below holds the result of applying flags[f] alone, so this order must
    // match the table's columns.
    const int flags[9] = {loadGreyscale, loadRGB,   loadAlpha,         loadNoAlpha,      load8Bit,
                          load16Bit,     loadFloat32, loadPremultiplied, loadStraightAlpha};
    // Row t holds what applyLoadFlags gives for PixelType(t). For example, row lap16 with
    // loadNoAlpha gives l16, and with loadStraightAlpha gives la16. Flags that do not apply leave
    // the type alone: loadPremultiplied on l8 stays l8.
    const char* table[18][9] = {
        {"l8", "rgb8", "la8", "l8", "l8", "l16", "lf32", "l8", "l8"},
        {"l16", "rgb16", "la16", "l16", "l8", "l16", "lf32", "l16", "l16"},
        {"lf32", "rgbf32", "laf32", "lf32", "l8", "l16", "lf32", "lf32", "lf32"},
        {"la8", "rgba8", "la8", "l8", "la8", "la16", "laf32", "lap8", "la8"},
        {"la16", "rgba16", "la16", "l16", "la8", "la16", "laf32", "lap16", "la16"},
        {"laf32", "rgbaf32", "laf32", "lf32", "la8", "la16", "laf32", "lapf32", "laf32"},
        {"lap8", "rgbap8", "lap8", "l8", "lap8", "lap16", "lapf32", "lap8", "la8"},
        {"lap16", "rgbap16", "lap16", "l16", "lap8", "lap16", "lapf32", "lap16", "la16"},
        {"lapf32", "rgbapf32", "lapf32", "lf32", "lap8", "lap16", "lapf32", "lapf32", "laf32"},
        {"l8", "rgb8", "rgba8", "rgb8", "rgb8", "rgb16", "rgbf32", "rgb8", "rgb8"},
        {"l16", "rgb16", "rgba16", "rgb16", "rgb8", "rgb16", "rgbf32", "rgb16", "rgb16"},
        {"lf32", "rgbf32", "rgbaf32", "rgbf32", "rgb8", "rgb16", "rgbf32", "rgbf32", "rgbf32"},
        {"la8", "rgba8", "rgba8", "rgb8", "rgba8", "rgba16", "rgbaf32", "rgbap8", "rgba8"},
        {"la16", "rgba16", "rgba16", "rgb16", "rgba8", "rgba16", "rgbaf32", "rgbap16", "rgba16"},
        {"laf32", "rgbaf32", "rgbaf32", "rgbf32", "rgba8", "rgba16", "rgbaf32", "rgbapf32", "rgbaf32"},
        {"lap8", "rgbap8", "rgbap8", "rgb8", "rgbap8", "rgbap16", "rgbapf32", "rgbap8", "rgba8"},
        {"lap16", "rgbap16", "rgbap16", "rgb16", "rgbap8", "rgbap16", "rgbapf32", "rgbap16", "rgba16"},
        {"lapf32", "rgbapf32", "rgbapf32", "rgbf32", "rgbap8", "rgbap16", "rgbapf32", "rgbapf32", "rgbaf32"},
    };
    // names[i] must be the PixelType with value i, because code() turns a table name back into
    // that index for comparison.
    const char* names[18] = {"l8",   "l16",    "lf32",  "la8",   "la16",    "laf32",  "lap8",    "lap16",   "lapf32",
                             "rgb8", "rgb16", "rgbf32", "rgba8", "rgba16", "rgbaf32", "rgbap8", "rgbap16", "rgbapf32"};
    // A misspelt name yields -1, which no valid result equals, so a typo in the table shows up as
    // a failure.
    auto code = [&](const char* name) {
        for (int i = 0; i < 18; ++i)
            if (std::strcmp(names[i], name) == 0) return i;
        return -1;
    };
    for (int t = 0; t < 18; ++t) {
        for (int f = 0; f < 9; ++f)
            EXPECT_EQ(applyLoadFlags(PixelType(t), flags[f]), code(table[t][f])) << names[t] << " flag " << f;
        // This combined flag value, also used by the JPEG and memory tests, turns every source
        // type into rgba8.
        EXPECT_EQ(applyLoadFlags(PixelType(t), 0x21A0C00), rgba8);
    }
    // With no source type there is nothing to map, so the result stays unknown.
    EXPECT_EQ(applyLoadFlags(unknown, loadRGB), unknown);
    // A channel flag and a depth flag combine, and premultiplication survives both: lap16 becomes
    // rgbap8.
    EXPECT_EQ(applyLoadFlags(lap16, loadRGB | load8Bit), rgbap8);
    // Each pair asks for two opposite results, and every such pair must give unknown even for a
    // plain rgba8 source.
    const int contradictions[] = {loadAlpha | loadNoAlpha, loadGreyscale | loadRGB,
                                  loadPremultiplied | loadStraightAlpha, load8Bit | load16Bit,
                                  load16Bit | loadFloat32, load8Bit | loadFloat32};
    for (int c : contradictions) EXPECT_EQ(applyLoadFlags(rgba8, c), unknown);
}

namespace {
// A self-made rgba8 record of the given size with a malloc block, pixel i
// holding bytes (i, i+1, i+2, 255).
Image makeRGBA8(int width, int height) {
    // The record is built by hand, as a load would leave it: top-down and gapless (pitch is width
    // * 4), one layer, and a null error.
    Image image;
    image.type = rgba8;
    image.width = width;
    image.height = height;
    image.layerCount = 1;
    image.pitch = width * 4;
    // data and allocation are the same block, so a test releases the record by freeing allocation.
    // uint8_t(i) wraps at 256, which makes the pattern repeat in pictures of more than 256 pixels.
    image.allocation = image.data = static_cast<uint8_t*>(vimora::allocateMemory(size_t(width) * height * 4));
    for (int i = 0; i < width * height; ++i) {
        image.data[4 * i] = uint8_t(i), image.data[4 * i + 1] = uint8_t(i + 1), image.data[4 * i + 2] = uint8_t(i + 2);
        image.data[4 * i + 3] = 255;
    }
    image.error = nullptr;
    return image;
}
}  // namespace

// The block is already rgba8, top-down and gapless, so the conversion keeps it as it is (same
// allocation) and only records the constraints it was asked for.
TEST(Layout, CompatibleStorageIsKept) {
    Image image = makeRGBA8(7, 3);
    uint8_t* block = image.allocation;
    EXPECT_TRUE(image.convertTo(rgba8, layoutTopDown | layoutGapless));
    EXPECT_EQ(image.allocation, block);
    EXPECT_EQ(image.layoutConstraints, layoutTopDown | layoutGapless);
    vimora::freeMemory(image.allocation);
}

// Each case gives the row pitch expected for the requested constraints. Bottom-up storage has a
// negative pitch: a width of 3 gives -12.
TEST(Layout, StorageMeetsRequests) {
    struct Case {
        int width, height;
        uint16_t constraints;
        int pitch;
    };
    const Case cases[] = {
        {5, 2, layoutAlignment16, 32},
        {10, 2, layoutBorder1 | layoutMultiplicity4, 52},
        {3, 3, layoutBottomUp, -12},
        {8, 1, layoutTrailing7 | layoutAlignment64, 64},
    };
    for (const Case& c : cases) {
        Image image = makeRGBA8(c.width, c.height);
        // A snapshot of the gapless rows, taken before conversion so the copied rows can be
        // compared afterwards.
        std::vector<uint8_t> before(image.data, image.data + c.width * c.height * 4);
        ASSERT_TRUE(image.convertTo(rgba8, c.constraints));
        EXPECT_EQ(image.pitch, c.pitch);
        // The layout the record reports for itself must satisfy what was asked.
        EXPECT_TRUE(layoutConstraintsMet(image.getAdHocLayoutConstraints(), c.constraints));
        // The border in pixels comes from the bits above bit 7, and the alignment from a
        // power-of-two exponent held from bit 4.
        const int border = (c.constraints & layoutBorderMask) >> 7;
        const int alignment = 1 << ((c.constraints & layoutAlignmentMask) >> 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.data) % alignment, 0u);
        // Rows copied, and the border rows/pixels are inside the block.
        for (int y = 0; y < c.height; ++y)
            EXPECT_EQ(std::memcmp(image.data + ptrdiff_t(y) * image.pitch, before.data() + y * c.width * 4, c.width * 4), 0);
        // With a negative pitch, the top row is stored last, so the row at the lowest address is
        // data + (height - 1) * pitch.
        const uint8_t* top = c.pitch < 0 ? image.data + ptrdiff_t(c.height - 1) * c.pitch : image.data;
        const ptrdiff_t absPitch = c.pitch < 0 ? -c.pitch : c.pitch;
        // The border rows above and the border pixels to the left of the lowest row must still lie
        // inside the block.
        EXPECT_GE(top - border * absPitch - border * 4, image.allocation);
        vimora::freeMemory(image.allocation);
    }
    // Bottom-up: first pixel on the last row of the layer.
    Image image = makeRGBA8(2, 3);
    // 2 x 3 bottom-up storage has a pitch of -8. data[0] is byte 0 of pixel 0, which is 0.
    // data[pitch] is byte 0 of pixel 2, the first pixel of row 1, which is 2. The top row sits
    // after two 8-byte rows, 16 bytes into the block.
    ASSERT_TRUE(image.convertTo(rgba8, layoutBottomUp));
    EXPECT_EQ(image.data[0], 0);  // data is still the top row, stored last
    EXPECT_EQ(image.data[image.pitch], 2);
    EXPECT_EQ(image.data - image.allocation, 16);
    vimora::freeMemory(image.allocation);
}

// allocatePixelStorage reports refusal through `failed` rather than its return value. One
// dimension past kMaxImageDimension fails, and so does a legal size whose byte count is too large.
TEST(Layout, AllocationLimits) {
    uint8_t *first, *block;
    int pitch, offset;
    bool failed;
    allocatePixelStorage(nullptr, rgba8, 1, kMaxImageDimension + 1, 1, 0, 0, false, &first, &block, &pitch, &offset, &failed);
    EXPECT_TRUE(failed);
    allocatePixelStorage(nullptr, rgbaf32, 1, kMaxImageDimension, kMaxImageDimension, 0, 0, false, &first, &block, &pitch,
                         &offset, &failed);
    EXPECT_TRUE(failed);  // 4 PiB is beyond 32 GiB
    // A small request succeeds and reports an offset of 32 from the block to the first row. The
    // block must then be freed through `block`.
    allocatePixelStorage(nullptr, rgba8, 2, 4, 2, 0, 0, true, &first, &block, &pitch, &offset, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(offset, 32);
    vimora::freeMemory(block);
}

// Converting to unknown is refused with a message, and the type becomes unknown.
TEST(Conversion, RefusalsAndEmptyRecords) {
    Image image = makeRGBA8(2, 2);
    EXPECT_FALSE(image.convertTo(unknown, 0));
    EXPECT_STREQ(image.error, "Unsupported image pixel type conversion");
    EXPECT_EQ(image.type, unknown);
    vimora::freeMemory(image.allocation);
    // A record that was never loaded has no pixels to convert, so the conversion succeeds, takes
    // the new type and still allocates nothing, even with an alignment request.
    Image empty;
    EXPECT_TRUE(empty.convertTo(rgbaf32, layoutAlignment128));
    EXPECT_EQ(empty.type, rgbaf32);
    EXPECT_EQ(empty.allocation, nullptr);
}
