// Growable array on the C heap.
//
// `Vec<T>` holds length, data, capacity and alignment (1 unless set before
// the first allocation). Its storage comes from alignedReallocImpl, grows by
// 3 x needed while needed x sizeof(T) <= 4096 bytes and by about 1.6 above,
// and is never shrunk by clear, removeLast or a smaller setLength: the owner
// reuses it between blocks and frames. Elements are moved by byte copies and
// never destroyed, so T must be trivially copyable (store pointers to
// objects). No bounds checks, no locks: the owner serialises access.
//
// Threads: any, one at a time per Vec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "brumo/core/nogc.h"

namespace brumo {

template <class T>
class Vec {
    static_assert(std::is_trivially_copyable_v<T>, "Vec moves elements by byte copy");

public:
    constexpr Vec() noexcept = default;
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    Vec(Vec&& other) noexcept { takeFrom(other); }
    Vec& operator=(Vec&& other) noexcept {
        if (this != &other) {
            freeStorage();
            takeFrom(other);
        }
        return *this;
    }
    ~Vec() { freeStorage(); }

    // Alignment of the storage in bytes (a power of two); only before the
    // first allocation.
    void setAlignment(size_t alignment) noexcept { _alignment = alignment; }

    size_t length() const noexcept { return _length; }
    size_t capacity() const noexcept { return _capacity; }
    size_t alignment() const noexcept { return _alignment; }
    bool isEmpty() const noexcept { return _length == 0; }

    T* ptr() noexcept { return _data; }
    const T* ptr() const noexcept { return _data; }
    T& operator[](size_t i) noexcept { return _data[i]; }
    const T& operator[](size_t i) const noexcept { return _data[i]; }
    T* begin() noexcept { return _data; }
    T* end() noexcept { return _data + _length; }
    const T* begin() const noexcept { return _data; }
    const T* end() const noexcept { return _data + _length; }

    void append(const T& element) noexcept {
        const size_t needed = _length + 1;
        if (_capacity < needed) {
            // element may live inside our own storage: copy it first.
            T copy = element;
            grow(needed);
            _data[_length++] = copy;
            return;
        }
        _data[_length++] = element;
    }

    void append(const T* elements, size_t count) noexcept {
        if (count == 0) return;
        const size_t needed = _length + count;
        if (_capacity < needed) {
            // The source may live inside our own storage.
            if (elements >= _data && elements < _data + _capacity) {
                const size_t offset = size_t(elements - _data);
                grow(needed);
                elements = _data + offset;
            } else {
                grow(needed);
            }
        }
        for (size_t i = 0; i < count; ++i) _data[_length + i] = elements[i];
        _length = needed;
    }

    // Grows to exactly n elements when the capacity is smaller; elements
    // beyond the old length are left uninitialised.
    void setLength(size_t n) noexcept {
        if (_capacity < n) reallocate(n);
        _length = n;
    }

    void clear() noexcept { _length = 0; }
    void removeLast() noexcept { --_length; }

    // Removes element i by moving the last one into its place (order not kept).
    void removeAndReplaceByLast(size_t i) noexcept {
        _data[i] = _data[_length - 1];
        --_length;
    }

    // Frees the storage now (the Vec stays usable).
    void freeStorage() noexcept {
        alignedBlockFree(_data, _alignment);
        _data = nullptr;
        _capacity = 0;
        _length = 0;
    }

private:
    void grow(size_t needed) noexcept {
        size_t newCapacity;
        if (needed <= 4096 / sizeof(T) && needed * sizeof(T) <= 4096)
            newCapacity = 3 * needed;
        else
            newCapacity = needed + needed / 2 + needed / 8;
        reallocate(newCapacity);
    }

    void reallocate(size_t newCapacity) noexcept {
        if (newCapacity > SIZE_MAX / sizeof(T)) onOutOfMemory();
        _data = static_cast<T*>(alignedReallocImpl(_data, newCapacity * sizeof(T), _alignment));
        _capacity = newCapacity;
    }

    void takeFrom(Vec& other) noexcept {
        _length = other._length;
        _data = other._data;
        _capacity = other._capacity;
        _alignment = other._alignment;
        other._length = 0;
        other._data = nullptr;
        other._capacity = 0;
    }

    size_t _length = 0;
    T* _data = nullptr;
    size_t _capacity = 0;
    size_t _alignment = 1;
};

}  // namespace brumo
