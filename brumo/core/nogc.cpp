// Allocation primitives and the process-ending failure handlers.
#include "brumo/core/nogc.h"

#include <cstdint>
#include <cstring>

namespace brumo {

void onOutOfMemory() noexcept {
    // Nothing can be reported to the host without memory: stop here.
    __builtin_trap();
}

void fatalError() noexcept {
    __builtin_trap();
}

void* mallocOrDie(size_t size) noexcept {
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) onOutOfMemory();
    return p;
}

namespace {

size_t storedSize(const void* aligned) noexcept {
    uint64_t size;
    memcpy(&size, static_cast<const char*>(aligned) - 16, sizeof size);
    return static_cast<size_t>(size);
}

void* storedRaw(const void* aligned) noexcept {
    void* raw;
    memcpy(&raw, static_cast<const char*>(aligned) - 8, sizeof raw);
    return raw;
}

size_t totalFor(size_t size, size_t alignment) noexcept {
    size_t total = size + alignment + 15;
    if (total < size) onOutOfMemory();  // wrapped: no such block can exist
    return total;
}

}  // namespace

void* alignedReallocImpl(void* p, size_t size, size_t alignment) noexcept {
    if (alignment <= 1) {
        // realloc(p, 0) may free p and return null; keep a live block instead.
        void* q = realloc(p, size == 0 ? 1 : size);
        if (q == nullptr) onOutOfMemory();
        return q;
    }
    const size_t newTotal = totalFor(size, alignment);
    size_t oldSize = 0;
    if (p != nullptr) {
        oldSize = storedSize(p);
        const size_t oldTotal = oldSize + alignment + 15;
        // Keep the block while the request fits and does not waste three
        // quarters or more of it. The stored size stays the original one.
        if (newTotal <= oldTotal && oldTotal / 4 < newTotal)  // oldTotal < 4 x newTotal, without overflow
            return p;
    }
    void* raw = malloc(newTotal);
    if (raw == nullptr) onOutOfMemory();
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + alignment + 15) & ~(uintptr_t(alignment) - 1);
    char* result = reinterpret_cast<char*>(aligned);
    uint64_t size64 = size;
    memcpy(result - 16, &size64, sizeof size64);
    memcpy(result - 8, &raw, sizeof raw);
    if (p != nullptr) {
        memcpy(result, p, oldSize < size ? oldSize : size);
        free(storedRaw(p));
    }
    return result;
}

void alignedBlockFree(void* p, size_t alignment) noexcept {
    if (p == nullptr) return;
    if (alignment <= 1)
        free(p);
    else
        free(storedRaw(p));
}

size_t alignedBlockRequestedSize(const void* p) noexcept {
    return storedSize(p);
}

}  // namespace brumo

// A call through an unfilled pure-virtual slot (an object used during its
// own construction or destruction) is a programming error. Defined here so
// that the plug-in libraries never take the C++ runtime's version, which
// would drag its terminate machinery into the link.
extern "C" __attribute__((visibility("hidden"))) void __cxa_pure_virtual() {
    brumo::fatalError();
}
