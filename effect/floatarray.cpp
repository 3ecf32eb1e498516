/*
 * Grows, frees and resizes FloatArray storage on the C heap; reserve never shrinks it, and release
 * leaves an empty, null array.
 */
#include "effect/floatarray.h"

#include <cstdlib>

namespace velto {

void FloatArray::reserve(size_t n) {
    if (n <= capacity) return;
    // realloc of a null ptr allocates afresh, so a first reserve needs no separate path.
    void* p = std::realloc(ptr, n * sizeof(float));
    if (p == nullptr) std::abort();  // out of memory ends the process
    ptr = static_cast<float*>(p);
    capacity = n;
}

void FloatArray::release() {
    std::free(ptr);
    ptr = nullptr;
    length = 0;
    capacity = 0;
}

void resizeOrFree(FloatArray& a, size_t length, size_t room) {
    if (room == 0) {
        a.release();
        return;
    }
    a.reserve(room);
    a.resize(length);
}

}  // namespace velto
