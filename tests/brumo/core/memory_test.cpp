// Pins the aligned block rules (header, reuse thresholds), the growth of Vec
// and String, and object creation/destruction through interfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "brumo/core/nogc.h"
#include "brumo/core/string.h"
#include "brumo/core/vec.h"

using namespace brumo;

namespace {

// Reads the raw allocation address stored in the 8 bytes just before an aligned block.
void* rawOf(void* aligned) {
    void* raw;
    memcpy(&raw, static_cast<char*>(aligned) - 8, sizeof raw);
    return raw;
}

// At least 16 header bytes lie between the raw start and the aligned pointer. The block also ends
// within alignment + 15 bytes of the raw size.
TEST(AlignedRealloc, HeaderAndAlignment) {
    for (size_t alignment : {2, 16, 64, 4096}) {
        void* p = alignedReallocImpl(nullptr, 100, alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        EXPECT_EQ(alignedBlockRequestedSize(p), 100u);
        auto raw = reinterpret_cast<uintptr_t>(rawOf(p));
        EXPECT_GE(reinterpret_cast<uintptr_t>(p) - raw, 16u);
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) + 100, raw + 100 + alignment + 15);
        alignedBlockFree(p, alignment);
    }
}

TEST(AlignedRealloc, ReuseThresholds) {
    struct Case {
        size_t allocated, requested;
        bool kept;
    };
    // Alignment 16: kept while size+31 fits and the old total < 4 x new total.
    const Case cases[] = {
        {100, 100, true},   {100, 20, true},   {100, 10, true},
        {1000, 10, false},  {100, 101, false}, {1000, 227, true},  // 1031 < 4 x 258
        {1000, 226, false},                                        // 1031 >= 4 x 257 ... = 1028
    };
    // The pattern written here must survive, up to the smaller size, whether the block is kept or
    // moved.
    for (const Case& c : cases) {
        auto* p = static_cast<unsigned char*>(alignedReallocImpl(nullptr, c.allocated, 16));
        for (size_t i = 0; i < c.allocated; ++i) p[i] = static_cast<unsigned char>(i * 7);
        auto* q = static_cast<unsigned char*>(alignedReallocImpl(p, c.requested, 16));
        EXPECT_EQ(q == p, c.kept) << c.allocated << " -> " << c.requested;
        // The stored size is the size of the original allocation when kept.
        EXPECT_EQ(alignedBlockRequestedSize(q), c.kept ? c.allocated : c.requested);
        const size_t common = c.allocated < c.requested ? c.allocated : c.requested;
        for (size_t i = 0; i < common; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7));
        alignedBlockFree(q, 16);
    }
}

// alignment 1 goes through the same calls. The first 10 bytes must survive growth to 100000.
TEST(AlignedRealloc, AlignmentOneIsPlainRealloc) {
    auto* p = static_cast<char*>(alignedReallocImpl(nullptr, 10, 1));
    memcpy(p, "0123456789", 10);
    p = static_cast<char*>(alignedReallocImpl(p, 100000, 1));
    EXPECT_EQ(memcmp(p, "0123456789", 10), 0);
    alignedBlockFree(p, 1);
    alignedBlockFree(nullptr, 16);  // null is skipped
}

// Below 4096 bytes the new capacity is three times the length needed. For example, the 4th append
// needs 4 and gets 12, and the 13th needs 13 and gets 39.
TEST(Vec, GrowthRule) {
    Vec<uint64_t> v;
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.ptr(), nullptr);
    const size_t expected[] = {3, 12, 39, 120, 363, 1092};
    size_t step = 0;
    for (uint64_t i = 0; i < 1092; ++i) {
        const size_t before = v.capacity();
        v.append(i);
        if (v.capacity() != before) {
            ASSERT_LT(step, std::size(expected));
            EXPECT_EQ(v.capacity(), expected[step]) << "at append " << i + 1;
            ++step;
        }
    }
    EXPECT_EQ(step, std::size(expected));
    for (uint64_t i = 0; i < v.length(); ++i) ASSERT_EQ(v[i], i);

    // Above 4096 bytes the growth is needed + needed/2 + needed/8.
    Vec<uint64_t> w;
    // setLength grows to exactly 512. Appending then needs 513 elements, which is 4104 bytes and
    // above 4096, giving 513 + 256 + 64 = 833.
    w.setLength(512);
    w.append(1);
    EXPECT_EQ(w.capacity(), 513u + 256 + 64);
}

// Shrinking, clear and removeLast all keep the buffer, so later appends reuse it.
TEST(Vec, SetLengthClearRemoveKeepStorage) {
    Vec<int> v;
    v.setLength(10);
    EXPECT_EQ(v.capacity(), 10u);  // exactly n when growing
    int* storage = v.ptr();
    v.setLength(4);
    v.clear();
    v.append(1);
    v.append(2);
    v.removeLast();
    EXPECT_EQ(v.ptr(), storage);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(v.length(), 1u);
}

// Alignment 64 must hold after every reallocation.
TEST(Vec, AlignedStorageAndSelfAppend) {
    Vec<float> v;
    v.setAlignment(64);
    for (int i = 0; i < 1000; ++i) {
        v.append(float(i));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(v.ptr()) % 64, 0u);
    }
    // Appending an element (or a range) of the Vec itself while it grows.
    Vec<int> w;
    w.append(42);
    // w[0] refers into storage that this same append may reallocate. After 1 + 20 elements,
    // appending the whole range doubles the length to 42.
    for (int i = 0; i < 20; ++i) w.append(w[0]);
    w.append(w.ptr(), w.length());
    EXPECT_EQ(w.length(), 42u);
    for (int x : w) ASSERT_EQ(x, 42);
}

// The source ends with null storage and length 0.
TEST(Vec, MoveTransfersStorage) {
    Vec<int> a;
    a.append(7);
    int* storage = a.ptr();
    Vec<int> b(static_cast<Vec<int>&&>(a));
    EXPECT_EQ(a.ptr(), nullptr);
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(b.ptr(), storage);
    EXPECT_EQ(b[0], 7);
}

// One character gives capacity 3, the same tripling as Vec. The length is checked again after
// cstr() to show that cstr() leaves it at 7.
TEST(String, GrowthAndText) {
    String s;
    s.append('a');
    EXPECT_EQ(s.capacity(), 3u);
    s.appendText("bc");
    s.appendFormat("-%d-", 42);
    EXPECT_EQ(s.length(), 7u);
    EXPECT_STREQ(s.cstr(), "abc-42-");
    EXPECT_EQ(s.length(), 7u);
    // Output longer than the internal stack buffer.
    String t;
    t.appendFormat("%0600d", 5);
    EXPECT_EQ(t.length(), 600u);
    EXPECT_EQ(t[599], '5');
    EXPECT_EQ(t[0], '0');
}

// Each call writes one line: the text is cut to 255 characters, then a newline is added.
TEST(DebugLog, OneLineCutTo255) {
    testing::internal::CaptureStdout();
    debugLogf("value %d", 42);
    debugLogf("%s", std::string(300, 'x').c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "value 42\n" + std::string(255, 'x') + "\n");
}

// Objects made by hand, released through an interface pointer that is not
// the start of the allocation.
int gDestroyed = 0;

struct IFirst {
    virtual ~IFirst() = default;
    virtual int first() = 0;
};
struct ISecond {
    virtual ~ISecond() = default;
    virtual int second() = 0;
};
// The ISecond subobject sits at a different address from the object's start, so destroyAndFree has
// to recover the real allocation. The field initialised shows that mallocNew ran the default
// member initialisers.
struct Both : IFirst, ISecond {
    explicit Both(int v) : value(v) {}
    ~Both() override { gDestroyed += value; }
    int first() override { return value; }
    int second() override { return value * 2; }
    int value;
    int initialised = 5;
};

TEST(Nogc, MallocNewAndDestroyThroughSecondBase) {
    gDestroyed = 0;
    Both* both = mallocNew<Both>(21);
    EXPECT_EQ(both->initialised, 5);
    ISecond* second = both;
    ASSERT_NE(static_cast<void*>(second), static_cast<void*>(both));
    EXPECT_EQ(second->second(), 42);
    destroyAndFree(second);  // ASan catches a free of the wrong address
    EXPECT_EQ(gDestroyed, 21);
    destroyAndFree(static_cast<IFirst*>(nullptr));
}

struct Counted {
    Counted() = default;
    ~Counted() { ++gDestroyed; }
    int value = 9;
};

// destroyNoGC runs the destructor and restores the default member values (value back to 9). The
// memory stays allocated, hence the free(c) afterwards.
TEST(Nogc, DestroyNoGCResetsToInitialImage) {
    gDestroyed = 0;
    Counted* c = mallocNew<Counted>();
    c->value = 1;
    destroyNoGC(c);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(c->value, 9);
    free(c);
}

}  // namespace
