// The image library's blocks; see memory.h.
#include "vimora/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vimora {

namespace {

// Just below every block. For a block from malloc, `mapping` is what malloc
// returned and `mappingBytes` 0; for a mapped block, the mapping's start
// and length.
struct Header {
    void* mapping;
    size_t mappingBytes;
    size_t capacity;  // usable bytes from the block's start
    size_t spare;
};
static_assert(sizeof(Header) == 32, "the header keeps blocks 16-byte aligned");

// Under AddressSanitizer every block comes from malloc, so that its checks
// see past the end of each one (a mapping has no guard after the block).
#if defined(__SANITIZE_ADDRESS__)
#define VIMORA_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIMORA_HEAP_ONLY 1
#endif
#endif
#if defined(VIMORA_HEAP_ONLY)
constexpr bool kMapBigBlocks = false;
#else
constexpr bool kMapBigBlocks = true;
#endif

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargest = SIZE_MAX >> 2;

Header* headerOf(void* block) noexcept {
    return reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - sizeof(Header));
}

void* mapBlock(size_t bytes) noexcept {
    const size_t needed = (bytes + sizeof(Header) + kPage - 1) / kPage * kPage;
    const bool huge = bytes >= kMemoryHugeBytes;
    // A huge block starts on a huge-page boundary: one spare huge page to
    // find the boundary in, trimmed off; the header takes the last bytes of
    // the page before the boundary.
    const size_t mapped = huge ? needed + kHugePage : needed;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    uint8_t* start = static_cast<uint8_t*>(m);
    size_t length = mapped;
    uint8_t* block = start + sizeof(Header);
    if (huge) {
        const uintptr_t boundary = (uintptr_t(start) + kPage + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        uint8_t* first = reinterpret_cast<uint8_t*>(boundary - kPage);
        const size_t head = size_t(first - start);
        if (head != 0) munmap(start, head);
        length = kPage + (bytes + kPage - 1) / kPage * kPage;
        const size_t tail = mapped - head - length;
        if (tail != 0) munmap(first + length, tail);
        start = first;
        block = start + kPage;
        madvise(block, length - kPage, MADV_HUGEPAGE);
    }
    Header* h = headerOf(block);
    h->mapping = start;
    h->mappingBytes = length;
    h->capacity = size_t(start + length - block);
    h->spare = 0;
    return block;
}

void* heapBlock(size_t bytes) noexcept {
    void* raw = malloc(bytes + sizeof(Header));
    if (raw == nullptr) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(raw) + sizeof(Header);
    Header* h = headerOf(block);
    h->mapping = raw;
    h->mappingBytes = 0;
    h->capacity = bytes;
    h->spare = 0;
    return block;
}

}  // namespace

void* allocateMemory(size_t bytes) noexcept {
    if (bytes > kLargest) return nullptr;
    if (bytes == 0) bytes = 1;
    return kMapBigBlocks && bytes >= kMemoryMappedBytes ? mapBlock(bytes) : heapBlock(bytes);
}

void* reallocateMemory(void* block, size_t bytes) noexcept {
    if (block == nullptr) return allocateMemory(bytes);
    if (bytes > kLargest) return nullptr;
    if (bytes == 0) bytes = 1;
    Header* h = headerOf(block);
    const bool mapped = h->mappingBytes != 0;
    if (mapped && bytes <= h->capacity) return block;  // a mapping keeps its pages
    if (!mapped && (bytes < kMemoryMappedBytes || !kMapBigBlocks)) {
        void* raw = realloc(h->mapping, bytes + sizeof(Header));
        if (raw == nullptr) return nullptr;
        uint8_t* moved = static_cast<uint8_t*>(raw) + sizeof(Header);
        headerOf(moved)->mapping = raw;
        headerOf(moved)->capacity = bytes;
        return moved;
    }
    void* fresh = allocateMemory(bytes);
    if (fresh == nullptr) return nullptr;
    memcpy(fresh, block, h->capacity < bytes ? h->capacity : bytes);
    freeMemory(block);
    return fresh;
}

void freeMemory(void* block) noexcept {
    if (block == nullptr) return;
    const Header h = *headerOf(block);
    if (h.mappingBytes != 0)
        munmap(h.mapping, h.mappingBytes);
    else
        free(h.mapping);
}

}  // namespace vimora
