// The library's blocks: content kept across growing and shrinking on both
// sides of the mapping threshold, and a decoded picture's block given back
// to the system when it is freed, even after the C allocator has started
// keeping big blocks in its heap.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vimora/image.h"
#include "vimora/memory.h"

#include <qoi.h>

using namespace vimora;

namespace {

bool pageIsMapped(const void* p) {
    const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095);
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void*>(page), 4096, &resident) == 0) return true;
    EXPECT_EQ(errno, ENOMEM);
    return false;
}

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

TEST(Memory, ADecodedPictureIsGivenBackWhenFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer every block comes from its allocator";
#endif
    // A big block freed through malloc raises its mapping threshold: later
    // blocks of a few megabytes would stay in its heap after free.
    char* volatile big = static_cast<char*>(malloc(size_t(16) << 20));
    ASSERT_NE(big, nullptr);
    big[0] = 1;
    free(big);
    const unsigned w = 1024, h = 1024;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 / 4097);
    const qoi_desc desc{w, h, 4, QOI_SRGB};
    int length = 0;
    void* encoded = qoi_encode(pixels.data(), &desc, &length);
    ASSERT_NE(encoded, nullptr);
    Image image;
    ASSERT_TRUE(image.loadFromMemory(encoded, size_t(length), 0x21A0C00));  // the editor's flags
    freeMemory(encoded);
    ASSERT_EQ(image.type, rgba8);
    const uint8_t* last = image.data + size_t(image.pitch) * (h - 1);
    EXPECT_TRUE(pageIsMapped(last));
    freeMemory(image.allocation);
    EXPECT_FALSE(pageIsMapped(last)) << "the pixels' pages stay with the process";
}
