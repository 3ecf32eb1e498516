// Work array of floats owned by its holder: length, pointer and the room
// allocated behind it, on the C heap.
//
// Not a container: no copies, no destructor (the owner calls release()), no
// constructor, so holders stay plain records. resize() only allocates when
// the room is too small, so an owner that reserves the largest size it will
// ever need keeps its audio path free of allocation. Running out of memory
// ends the process. Not thread-safe; one owner.
#pragma once

#include <cstddef>

namespace velto {

struct FloatArray {
    size_t length = 0;
    float* ptr = nullptr;
    size_t capacity = 0;

    // Room for at least n floats; contents are kept up to the old length.
    void reserve(size_t n);
    // length := n, allocating only when the room is too small. Contents are
    // not defined beyond what was there.
    void resize(size_t n) {
        if (n > capacity) reserve(n);
        length = n;
    }
    void release();

    float* data() { return ptr; }
    const float* data() const { return ptr; }
    float& operator[](size_t i) { return ptr[i]; }
    const float& operator[](size_t i) const { return ptr[i]; }
};

// length := `length` with room for at least `room` floats (allocating only
// when the room is too small); a room of 0 frees the array instead.
void resizeOrFree(FloatArray& a, size_t length, size_t room);

}  // namespace velto
