// POSIX mutexes and conditions behind UncheckedMutex and UncheckedCondition.
#include "brumo/core/sync.h"

#include <pthread.h>

#include "brumo/core/nogc.h"

namespace brumo {

namespace {
constexpr size_t kSyncAlignment = 64;  // each primitive on its own cache line

pthread_mutex_t* asMutex(void* handle) noexcept {
    return static_cast<pthread_mutex_t*>(handle);
}
}  // namespace

void UncheckedMutex::lazyThreadSafeInitialization() noexcept {
    // Fast path: the acquire load pairs with the installing compare-and-swap, so a thread that
    // sees the handle also sees the initialised mutex.
    if (_handle.load(std::memory_order_acquire) != nullptr) return;
    auto* mutex =
        static_cast<pthread_mutex_t*>(alignedReallocImpl(nullptr, sizeof(pthread_mutex_t), kSyncAlignment));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive: the holding thread may lock again, and every lock then needs its own unlock
    // before another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    void* expected = nullptr;
    // Installs ours only while the handle is still null; the release half publishes
    // pthread_mutex_init to every later acquire load.
    if (!_handle.compare_exchange_strong(expected, mutex, std::memory_order_acq_rel)) {
        // Another thread installed its mutex first; ours was never shared.
        pthread_mutex_destroy(mutex);
        alignedBlockFree(mutex, kSyncAlignment);
    }
}

void UncheckedMutex::destroy() noexcept {
    void* handle = _handle.load(std::memory_order_acquire);
    // Only the caller whose compare-and-swap turns the handle to null destroys and frees, so two
    // destroy calls release the mutex once; the second finds null.
    if (handle != nullptr && _handle.compare_exchange_strong(handle, nullptr, std::memory_order_acq_rel)) {
        pthread_mutex_destroy(asMutex(handle));
        alignedBlockFree(handle, kSyncAlignment);
    }
    _zero = 0;
}

void UncheckedMutex::lock() noexcept {
    if (pthread_mutex_lock(asMutex(_handle.load(std::memory_order_acquire))) != 0) fatalError();
}

void UncheckedMutex::unlock() noexcept {
    if (pthread_mutex_unlock(asMutex(_handle.load(std::memory_order_acquire))) != 0) fatalError();
}

bool UncheckedMutex::tryLock() noexcept {
    void* handle = _handle.load(std::memory_order_acquire);
    if (handle == nullptr) return false;  // never created: count it as busy
    // On the recursive mutex the holding thread succeeds again, and that success also needs an
    // unlock.
    return pthread_mutex_trylock(asMutex(handle)) == 0;
}

void UncheckedCondition::create() noexcept {
    // The handle is a plain pointer, not atomic, so the owner must order create and destroy
    // against every other call.
    if (_handle != nullptr) return;
    auto* cond =
        static_cast<pthread_cond_t*>(alignedReallocImpl(nullptr, sizeof(pthread_cond_t), kSyncAlignment));
    if (pthread_cond_init(cond, nullptr) != 0) fatalError();
    _handle = cond;
}

void UncheckedCondition::destroy() noexcept {
    if (_handle == nullptr) return;
    pthread_cond_destroy(static_cast<pthread_cond_t*>(_handle));
    alignedBlockFree(_handle, kSyncAlignment);
    _handle = nullptr;
}

void UncheckedCondition::wait(UncheckedMutex& mutex) noexcept {
    // pthread_cond_wait releases the mutex while waiting and relocks it before returning, which is
    // why the caller holds it exactly once.
    if (pthread_cond_wait(static_cast<pthread_cond_t*>(_handle), asMutex(mutex.nativeHandle())) != 0)
        fatalError();
}

void UncheckedCondition::signal() noexcept {
    if (pthread_cond_signal(static_cast<pthread_cond_t*>(_handle)) != 0) fatalError();
}

void UncheckedCondition::broadcast() noexcept {
    if (pthread_cond_broadcast(static_cast<pthread_cond_t*>(_handle)) != 0) fatalError();
}

}  // namespace brumo
