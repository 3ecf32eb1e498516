// Object lifetime and aligned memory on the C heap.
//
// Every object, array and buffer of the plug-in is made and released by hand:
// `mallocNew` allocates with malloc and runs the constructor, `destroyAndFree`
// runs the destructor chain and frees. Nothing throws; running out of memory
// ends the process at once (`onOutOfMemory`). Aligned blocks carry a two-word
// header just below the aligned pointer (requested size at -16, raw malloc
// pointer at -8) so that they can be resized and freed knowing only the
// pointer and the alignment.
//
// Not here: growable arrays (brumo/core/vec.h), mutexes (brumo/core/sync.h).
// Threads: every function may be called from any thread; none locks, but the
// C allocator may, so the audio thread calls them only where its owner allows
// (buffer size changes).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace brumo {

// Ends the process without returning; called when malloc or realloc fails.
[[noreturn]] void onOutOfMemory() noexcept;

// Ends the process without returning; called on a failed lock, unlock,
// thread or condition call, or an impossible state.
[[noreturn]] void fatalError() noexcept;

// malloc that never returns null (size 0 still yields a unique block).
void* mallocOrDie(size_t size) noexcept;

// (Re)allocates p to `size` bytes aligned on `alignment` (a power of two).
// Alignment 1 is plain realloc. Otherwise the block is kept while the new
// total (size + alignment + 15) fits in the old one and the old total is less
// than four times the new one; else the data (min of both sizes) moves to a
// new block. p may be null. Out of memory ends the process.
void* alignedReallocImpl(void* p, size_t size, size_t alignment) noexcept;

// Frees a block of alignedReallocImpl made with the same alignment; null is
// skipped.
void alignedBlockFree(void* p, size_t alignment) noexcept;

// Size requested when an aligned block (alignment > 1) was first allocated.
size_t alignedBlockRequestedSize(const void* p) noexcept;

// Makes a T on the C heap and runs its constructor with the arguments.
template <class T, class... Args>
T* mallocNew(Args&&... args) noexcept {
    void* memory = mallocOrDie(sizeof(T));
    static_assert(alignof(T) <= alignof(std::max_align_t), "mallocNew: over-aligned type");
    return new (memory) T(std::forward<Args>(args)...);
}

namespace detail {
// Start of the allocation holding *object: for a class with virtual
// functions the pointer may designate a base sub-object (an interface), so
// the most derived object is found through the virtual table.
template <class T>
void* allocationStart(T* object) noexcept {
    if constexpr (std::is_polymorphic_v<T>)
        return dynamic_cast<void*>(object);
    else
        return static_cast<void*>(object);
}
}  // namespace detail

// An object whose own threads may reach any part of it (an open editor's
// window draws what the editor's subclasses own) stops them in
// `beforeDestruction()`: destroyAndFree and destroyNoGC call it first, while
// the object is still whole, since the destructor chain frees the most
// derived parts before any base destructor could stop those threads.
template <class T>
concept StopsBeforeDestruction = requires(T* object) {
    object->beforeDestruction();
};

// Runs the destructor chain (virtual when T's destructor is) and frees the
// memory. Null is skipped.
template <class T>
void destroyAndFree(T* object) noexcept {
    if (object == nullptr) return;
    void* start = detail::allocationStart(object);
    using U = std::remove_cv_t<T>;
    if constexpr (StopsBeforeDestruction<U>) const_cast<U*>(object)->beforeDestruction();
    const_cast<U*>(object)->~U();
    free(start);
}

// Runs the destructor chain without freeing the memory, then resets the
// memory to the initial image of a value-initialised T: T must be default
// constructible, and that default constructor must allocate nothing (it runs
// again here). The caller frees the memory itself afterwards (free).
template <class T>
void destroyNoGC(T* object) noexcept {
    static_assert(std::is_default_constructible_v<T>, "destroyNoGC: needs the initial image of T");
    if (object == nullptr) return;
    if constexpr (StopsBeforeDestruction<T>) object->beforeDestruction();
    object->~T();
    new (static_cast<void*>(object)) T();
}

}  // namespace brumo
