// System blocks: one anonymous mapping each; see sysblock.h.
#include "brumo/core/sysblock.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>

namespace brumo {

namespace {

// Below the block: the mapping's start and length, and the size asked for.
struct Header {
    void* mapping;
    size_t mappingBytes;
    size_t requested;
    // Pads the header to 64 bytes: a small block starts 64 bytes into a page-aligned mapping and
    // so stays 64-byte aligned.
    uint64_t spare[5];
};
static_assert(sizeof(Header) == 64, "the header keeps blocks 64-byte aligned");

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t(2) << 20;

std::atomic<bool> gHugePages{true};
std::atomic<int64_t> gFailAfter{-1};
std::atomic<size_t> gBytesInUse{0};

// A negative count never fails; otherwise each call above zero takes one off and succeeds, and at
// zero every call fails: after failSystemBlocksAfter(2), two allocations succeed and the third
// fails.
bool injectedFailure() noexcept {
    int64_t left = gFailAfter.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return true;
        if (gFailAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

const Header* headerOf(const void* block) noexcept {
    return reinterpret_cast<const Header*>(static_cast<const uint8_t*>(block) - sizeof(Header));
}

}  // namespace

void* systemBlockAllocate(size_t bytes, bool mayUseHugePages) noexcept {
    // Refusing sizes above a quarter of the address range keeps the rounding and huge-page
    // additions below from overflowing.
    if (bytes > (SIZE_MAX >> 2)) return nullptr;
    if (injectedFailure()) return nullptr;
    // Header plus bytes in whole pages: 100 bytes give (100 + 64 + 4095) / 4096 = 1 page.
    const size_t needed = (bytes + sizeof(Header) + kPage - 1) / kPage * kPage;
    const bool huge =
        mayUseHugePages && needed >= kSystemBlockHugeBytes && gHugePages.load(std::memory_order_relaxed);
    // A huge block is laid out so that its pixels start on a huge-page
    // boundary: one spare huge page to find the boundary in, trimmed off.
    const size_t mapped = huge ? needed + kHugePage : needed;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    uint8_t* start = static_cast<uint8_t*>(m);
    size_t length = mapped;
    if (huge) {
        // The header takes the last page before the boundary.
        uintptr_t boundary = (uintptr_t(start) + kPage + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        uint8_t* first = reinterpret_cast<uint8_t*>(boundary - kPage);
        const size_t head = size_t(first - start);
        if (head != 0) munmap(start, head);
        // The bytes in whole pages plus the header page; the spare huge page in mapped covers head
        // plus keep.
        const size_t keep = (bytes + kPage + kPage - 1) / kPage * kPage;
        const size_t tail = mapped - head - keep;
        if (tail != 0) munmap(first + keep, tail);
        start = first;
        length = keep;
        // Only the part after the header page is marked; the result is ignored, so a refusal
        // leaves small pages.
        madvise(start + kPage, length - kPage, MADV_HUGEPAGE);
    }
    uint8_t* block = huge ? start + kPage : start + sizeof(Header);
    Header h{};
    h.mapping = start;
    h.mappingBytes = length;
    h.requested = bytes;
    memcpy(block - sizeof(Header), &h, sizeof h);
    // Counts the whole mapping, header and page rounding included.
    gBytesInUse.fetch_add(length, std::memory_order_relaxed);
    return block;
}

void systemBlockFree(void* block) noexcept {
    if (block == nullptr) return;
    // Copied out first: the header lives inside the mapping that munmap removes.
    const Header h = *headerOf(block);
    gBytesInUse.fetch_sub(h.mappingBytes, std::memory_order_relaxed);
    munmap(h.mapping, h.mappingBytes);
}

size_t systemBlockSize(const void* block) noexcept { return block == nullptr ? 0 : headerOf(block)->requested; }

void setSystemBlockHugePages(bool enabled) noexcept { gHugePages.store(enabled, std::memory_order_relaxed); }

void failSystemBlocksAfter(int64_t allocationsLeft) noexcept {
    gFailAfter.store(allocationsLeft < 0 ? -1 : allocationsLeft, std::memory_order_relaxed);
}

size_t systemBlockBytesInUse() noexcept { return gBytesInUse.load(std::memory_order_relaxed); }

}  // namespace brumo
