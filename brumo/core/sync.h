// Recursive mutex and condition variable, created by hand.
//
// `UncheckedMutex` is a handle to a recursive POSIX mutex living in its own
// 64-byte-aligned block. It is trivially constructible and destructible, so
// a process-wide instance needs no global constructor: owners create it in
// their constructor (`lazyThreadSafeInitialization`) and destroy it in their
// destructor (`destroy`); a process-wide one calls
// `lazyThreadSafeInitialization` before each use. Creation from several
// threads at once installs exactly one mutex (compare-and-swap; the losers
// destroy their own). A failed lock or unlock ends the process; `tryLock`
// never fails, it answers false when busy.
//
// `UncheckedCondition` is the condition variable of the worker pool.
//
// Threads: any. lock may wait: the audio thread only locks mutexes that
// other threads hold for a moment, or uses tryLock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brumo {

class UncheckedMutex {
public:
    constexpr UncheckedMutex() noexcept = default;
    UncheckedMutex(const UncheckedMutex&) = delete;
    UncheckedMutex& operator=(const UncheckedMutex&) = delete;

    // Creates the mutex unless it exists; safe from several threads at once.
    void lazyThreadSafeInitialization() noexcept;

    // Destroys the mutex if it exists; safe to call twice.
    void destroy() noexcept;

    void lock() noexcept;
    void unlock() noexcept;
    bool tryLock() noexcept;

    bool isCreated() const noexcept { return _handle.load(std::memory_order_acquire) != nullptr; }
    void* nativeHandle() const noexcept { return _handle.load(std::memory_order_acquire); }

private:
    std::atomic<void*> _handle{nullptr};  // pthread_mutex_t in an aligned block
    uint64_t _zero = 0;
};

// Holds a mutex for the scope.
class MutexLock {
public:
    explicit MutexLock(UncheckedMutex& mutex) noexcept : _mutex(mutex) { _mutex.lock(); }
    ~MutexLock() { _mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    UncheckedMutex& _mutex;
};

class UncheckedCondition {
public:
    constexpr UncheckedCondition() noexcept = default;
    UncheckedCondition(const UncheckedCondition&) = delete;
    UncheckedCondition& operator=(const UncheckedCondition&) = delete;

    void create() noexcept;
    void destroy() noexcept;  // null is skipped

    // Waits with `mutex` held by the caller (locked exactly once).
    void wait(UncheckedMutex& mutex) noexcept;
    void signal() noexcept;
    void broadcast() noexcept;

private:
    void* _handle = nullptr;  // pthread_cond_t in an aligned block
};

}  // namespace brumo
