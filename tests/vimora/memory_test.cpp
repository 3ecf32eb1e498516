// The library's blocks: content kept across growing and shrinking on both
// sides of the mapping threshold; a big block, decoded or grown, gives its
// pages back to the system when it is freed, even after the C allocator has
// started keeping big blocks in its heap; blocks of 2 MB or more start on a
// huge-page boundary.
//
// The last two are promises of the mappings: under AddressSanitizer every
// block comes from malloc, and those tests are skipped there (they run in
// the release build).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "vimora/image.h"
#include "vimora/memory.h"

#include <qoi.h>

using namespace vimora;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBlocksAreMapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBlocksAreMapped = false;
#else
constexpr bool kBlocksAreMapped = true;
#endif
#else
constexpr bool kBlocksAreMapped = true;
#endif

constexpr size_t kPage = 4096;

// Whether any page holding a byte of [first, first + bytes) is mapped in
// the process (mincore answers ENOMEM for a page that is not).
bool anyPageMapped(const uint8_t* first, size_t bytes) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(first) & ~uintptr_t(kPage - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(first) + bytes;
    for (uintptr_t page = from; page < to; page += kPage) {
        unsigned char resident = 0;
        if (mincore(reinterpret_cast<void*>(page), kPage, &resident) == 0) return true;
        EXPECT_EQ(errno, ENOMEM);
    }
    return false;
}

// A big block freed through malloc raises its mapping threshold: from then
// on, blocks of a few hundred KB or a few MB taken from malloc would stay in
// its heap after free. The library's big blocks must not.
void raiseMallocsMappingThreshold() {
    char* volatile big = static_cast<char*>(malloc(size_t(16) << 20));
    ASSERT_NE(big, nullptr);
    big[0] = 1;
    free(big);
}

// A block of the library and where its bytes lie.
struct Block {
    void* allocation = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// A w x h picture decoded at the editor's flags: its pixels' block.
Block decodedPicture(unsigned w, unsigned h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 / 4097);
    const qoi_desc desc{w, h, 4, QOI_SRGB};
    int length = 0;
    void* encoded = qoi_encode(pixels.data(), &desc, &length);
    Image image;
    const bool decoded = encoded != nullptr && image.loadFromMemory(encoded, size_t(length), 0x21A0C00);
    freeMemory(encoded);
    EXPECT_TRUE(decoded) << w << "x" << h;
    EXPECT_EQ(image.type, rgba8);
    if (!decoded) return {};
    return {image.allocation, image.data, size_t(image.pitch) * h};
}

// A block allocated at `from` bytes, then grown to `to`, every byte written.
Block grownBlock(size_t from, size_t to) {
    void* small = allocateMemory(from);
    EXPECT_NE(small, nullptr);
    void* grown = reallocateMemory(small, to);
    EXPECT_NE(grown, nullptr) << from << " -> " << to;
    if (grown == nullptr) {
        freeMemory(small);
        return {};
    }
    memset(grown, 0x5A, to);
    return {grown, static_cast<const uint8_t*>(grown), to};
}

struct BlockCase {
    const char* what;
    std::function<Block()> make;
};

}  // namespace

TEST(Memory, ReallocationKeepsTheContentAcrossTheMappingThreshold) {
    const size_t sizes[] = {0, 1, 1000, kMemoryMappedBytes - 1, kMemoryMappedBytes, 3 * kMemoryHugeBytes / 2, 7000};
    uint8_t* block = static_cast<uint8_t*>(allocateMemory(1));
    ASSERT_NE(block, nullptr);
    size_t filled = 1;
    block[0] = 1;
    for (size_t size : sizes) {
        block = static_cast<uint8_t*>(reallocateMemory(block, size));
        ASSERT_NE(block, nullptr) << size;
        const size_t kept = size < filled ? (size ? size : 1) : filled;
        for (size_t i = 0; i < kept; ++i) ASSERT_EQ(block[i], uint8_t(i * 7 + 1)) << size << " at " << i;
        filled = size ? size : 1;
        for (size_t i = 0; i < filled; ++i) block[i] = uint8_t(i * 7 + 1);
    }
    freeMemory(block);
    freeMemory(nullptr);
    EXPECT_EQ(allocateMemory(SIZE_MAX), nullptr);
    void* small = allocateMemory(16);
    EXPECT_EQ(reallocateMemory(small, SIZE_MAX), nullptr);
    freeMemory(small);  // still the caller's after the refusal
}

// Freed, a block from the mapping threshold up leaves no page of its bytes
// with the process: a picture of a few hundred KB (small pages) or of 4 MB
// (huge pages), and a block that began small, in malloc's heap, and grew
// past the threshold.
TEST(Memory, BigBlocksGiveTheirPagesBackWhenFreed) {
    if (!kBlocksAreMapped) GTEST_SKIP() << "under AddressSanitizer every block comes from its allocator";
    ASSERT_NO_FATAL_FAILURE(raiseMallocsMappingThreshold());
    const BlockCase cases[] = {
        {"picture 320 x 240", [] { return decodedPicture(320, 240); }},
        {"picture 1024 x 1024", [] { return decodedPicture(1024, 1024); }},
        {"grown from 1000 bytes to 200 KB", [] { return grownBlock(1000, size_t(200) << 10); }},
        {"grown from 1000 bytes to 3 MB", [] { return grownBlock(1000, size_t(3) << 20); }},
    };
    for (const BlockCase& c : cases) {
        const Block b = c.make();
        ASSERT_NE(b.allocation, nullptr) << c.what;
        ASSERT_GE(b.size, kMemoryMappedBytes) << c.what;
        EXPECT_TRUE(anyPageMapped(b.bytes, b.size)) << c.what;
        freeMemory(b.allocation);
        EXPECT_FALSE(anyPageMapped(b.bytes, b.size)) << c.what << ": pages stay with the process";
    }
}

// The header's promise: a block of 2 MB or more, however it was made,
// starts on a 2 MB boundary, where the system can give it huge pages.
TEST(Memory, BlocksOfTwoMegabytesOrMoreStartOnAHugePageBoundary) {
    if (!kBlocksAreMapped) GTEST_SKIP() << "under AddressSanitizer every block comes from its allocator";
    auto allocated = [](size_t bytes) {
        void* p = allocateMemory(bytes);
        return Block{p, static_cast<const uint8_t*>(p), bytes};
    };
    const BlockCase cases[] = {
        {"2 MB", [&] { return allocated(kMemoryHugeBytes); }},
        {"2 MB and a byte", [&] { return allocated(kMemoryHugeBytes + 1); }},
        {"5 MB and 123 bytes", [&] { return allocated((size_t(5) << 20) + 123); }},
        {"grown from 1000 bytes to 3 MB", [] { return grownBlock(1000, size_t(3) << 20); }},
        {"grown from 300 KB to 2 MB", [] { return grownBlock(size_t(300) << 10, kMemoryHugeBytes); }},
        {"picture 1024 x 1024", [] { return decodedPicture(1024, 1024); }},
    };
    for (const BlockCase& c : cases) {
        const Block b = c.make();
        ASSERT_NE(b.allocation, nullptr) << c.what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.allocation) % kMemoryHugeBytes, 0u) << c.what;
        freeMemory(b.allocation);
    }
}
