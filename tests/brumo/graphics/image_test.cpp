// Pins the owned-image layout rule (pitch, margins, alignment, zeroed
// content), views and crops, and the margin replication of the depth map.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "brumo/graphics/image.h"

using namespace brumo;

TEST(OwnedImage, LayoutRule) {
    struct Case {
        int w, h, border, right, align;
        int pitch;
        int dataOffset;  // -1: only check alignment
    } cases[] = {
        {10, 4, 1, 2, 1, 26, 28},  // depth map: 13 x 2 bytes, data after one row and one pixel
        {0, 7, 1, 2, 1, 6, 8},     // no addressable pixel; pitch of the margins only
        {5, 0, 0, 0, 1, 10, 0},
    };
    for (const Case& k : cases) {
        OwnedImage<L16> img;
        img.size(k.w, k.h, k.border, k.right, k.align);
        EXPECT_EQ(img.pitch, k.pitch);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(img.data) - static_cast<uint8_t*>(img.allocation), k.dataOffset);
    }
    OwnedImage<RGBA> raw;
    raw.size(5, 3, 0, 3, 16);
    EXPECT_EQ(raw.pitch, 32);
    EXPECT_EQ(uintptr_t(raw.data) % 16, 0u);
    OwnedImage<RGBA> empty;
    empty.size(0, 0, 0, 0, 16);
    EXPECT_EQ(empty.pitch, 0);
    EXPECT_EQ(uintptr_t(empty.data) % 16, 0u);
}

TEST(OwnedImage, ContentAndMarginsStartZeroed) {
    OwnedImage<L16> img;
    img.size(7, 5, 1, 2);
    for (int y = -1; y <= 5; ++y)
        for (int x = -1; x < 9; ++x)
            EXPECT_EQ(reinterpret_cast<L16*>(reinterpret_cast<uint8_t*>(img.data) + y * img.pitch)[x].l, 0);
    // Resizing to a larger size zeroes again (old content has no meaning).
    memset(static_cast<void*>(img.data), 0xAB, 14);
    img.size(30, 20, 1, 2);
    const ImageRef<L16> v = img.toRef();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(v.row(y)[x].l, 0);
}

// The caches' sizing: packed rows without margins whatever the image had
// before, and the pixels kept while the size stays (a cached frame must
// survive a relayout that changes nothing).
TEST(OwnedImage, SizeForOverwriteKeepsPixelsOnlyWhileTheSizeStays) {
    OwnedImage<RGBA> img;
    img.size(6, 4, 1, 3, 16);
    img.sizeForOverwrite(5, 3);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.pitch, 20);
    EXPECT_EQ(img.border, 0);
    EXPECT_EQ(img.borderRight, 0);
    EXPECT_EQ(static_cast<void*>(img.data), img.allocation);
    img.toRef().row(2)[4] = RGBA{1, 2, 3, 4};
    RGBA* const before = img.data;
    img.sizeForOverwrite(5, 3);
    EXPECT_EQ(img.data, before);
    EXPECT_EQ(img.toRef().row(2)[4], (RGBA{1, 2, 3, 4}));
    img.sizeForOverwrite(0, 7);
    EXPECT_EQ(img.pitch, 0);
    EXPECT_NE(img.allocation, nullptr);
    img.sizeForOverwrite(-2, -1);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
}

TEST(ImageRef, RowsAndCrops) {
    OwnedImage<RGBA> img;
    img.size(8, 6, 0, 3, 16);
    ImageRef<RGBA> v = img.toRef();
    EXPECT_EQ(v.width, 8);
    EXPECT_EQ(v.height, 6);
    EXPECT_EQ(v.pitch, img.pitch);
    v.row(4)[5] = RGBA{1, 2, 3, 4};
    const ImageRef<RGBA> c = v.crop(Box(3, 2, 7, 5));
    EXPECT_EQ(c.width, 4);
    EXPECT_EQ(c.height, 3);
    EXPECT_EQ(c.pitch, v.pitch);
    EXPECT_EQ(c.row(2)[2], (RGBA{1, 2, 3, 4}));
}

namespace {
// A decoder's own allocator: blocks it made and blocks given back to it.
struct CountingAllocator {
    static inline int alive = 0;
    static void* allocate(size_t n) {
        ++alive;
        return malloc(n);
    }
    static void release(void* p) {
        if (p != nullptr) --alive;
        free(p);
    }
};
}  // namespace

// An adopted block goes back to the allocator that made it, whatever
// replaces it: destruction, release, a new adoption or a resize (the
// sanitizer build catches a block freed by the wrong function).
TEST(OwnedImage, AdoptsADecodedBlockWithoutCopyingAndFreesItWithItsAllocator) {
    auto adopted = [](OwnedImage<RGBA>& img) {
        RGBA* block = static_cast<RGBA*>(CountingAllocator::allocate(4 * 3 * sizeof(RGBA)));
        block[5] = RGBA{9, 8, 7, 6};
        img.adoptBlock(4, 3, block, 16, block, CountingAllocator::release);
        EXPECT_EQ(img.data, block);
        EXPECT_EQ(img.toRef().row(1)[1], (RGBA{9, 8, 7, 6}));
    };
    {
        OwnedImage<RGBA> img;
        adopted(img);
        adopted(img);  // the first block is freed
        EXPECT_EQ(CountingAllocator::alive, 1);
    }
    EXPECT_EQ(CountingAllocator::alive, 0) << "the destructor keeps the block";
    OwnedImage<RGBA> img;
    adopted(img);
    img.release();
    EXPECT_EQ(CountingAllocator::alive, 0);
    for (auto resize : {+[](OwnedImage<RGBA>& i) { i.size(5, 5); }, +[](OwnedImage<RGBA>& i) { i.size(300, 300); },
                        +[](OwnedImage<RGBA>& i) { i.sizeForOverwrite(6, 2); }}) {
        adopted(img);
        resize(img);
        EXPECT_EQ(CountingAllocator::alive, 0);
        EXPECT_EQ(img.adoptedBlockFree, nullptr) << "a block of the image's own taken for the adopted one";
    }
}

namespace {
// 10 x 4 depth map with margins, pixel (x, y) = 100 y + x + 1.
struct Depth {
    OwnedImage<L16> img;
    Depth() {
        img.size(10, 4, 1, 2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) at(x, y) = uint16_t(100 * y + x + 1);
    }
    uint16_t& at(int x, int y) {
        return reinterpret_cast<L16*>(reinterpret_cast<uint8_t*>(img.data) + y * img.pitch)[x].l;
    }
};
}  // namespace

TEST(OwnedImage, ReplicateBordersOfTheWholeImage) {
    Depth d;
    d.img.replicateBordersTouching(Box(0, 0, 10, 4));
    auto src = [](int x, int y) {
        x = x < 0 ? 0 : x > 9 ? 9 : x;
        y = y < 0 ? 0 : y > 3 ? 3 : y;
        return uint16_t(100 * y + x + 1);
    };
    for (int y = -1; y <= 4; ++y)
        for (int x = -1; x <= 11; ++x) EXPECT_EQ(d.at(x, y), src(x, y)) << x << "," << y;
}

TEST(OwnedImage, ReplicateOnlyWhatTheBoxTouches) {
    Depth d;
    d.img.replicateBordersTouching(Box(2, 0, 5, 3));
    for (int x = -1; x <= 11; ++x) EXPECT_EQ(d.at(x, -1), (x >= 2 && x < 5) ? uint16_t(x + 1) : 0) << x;
    for (int y = 0; y <= 4; ++y) {
        EXPECT_EQ(d.at(-1, y), 0);
        EXPECT_EQ(d.at(10, y), 0);
        EXPECT_EQ(d.at(11, y), 0);
    }
    for (int x = -1; x <= 11; ++x) EXPECT_EQ(d.at(x, 4), 0);
    Depth inner;
    inner.img.replicateBordersTouching(Box(2, 1, 5, 3));  // touches nothing
    for (int x = -1; x <= 11; ++x) EXPECT_EQ(inner.at(x, -1), 0);
}
