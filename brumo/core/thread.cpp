// POSIX threads and the worker pool.
#include "brumo/core/thread.h"

#include <unistd.h>

#include <new>

#include "brumo/core/nogc.h"

namespace brumo {

// ---------------------------------------------------------------------------
// Thread
// ---------------------------------------------------------------------------

void* Thread::posixThreadEntryPoint(void* self) noexcept {
    auto* thread = static_cast<Thread*>(self);
    thread->_function(thread->_argument);
    return nullptr;
}

void Thread::start(Function function, void* argument, size_t stackSize) noexcept {
    _function = function;
    _argument = argument;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) fatalError();
    if (stackSize != 0 && pthread_attr_setstacksize(&attr, stackSize) != 0) fatalError();
    if (pthread_create(&_handle, &attr, &Thread::posixThreadEntryPoint, this) != 0) fatalError();
    if (pthread_attr_destroy(&attr) != 0) fatalError();
    _started = true;
}

void Thread::join() noexcept {
    if (!_started) return;
    if (pthread_join(_handle, nullptr) != 0) fatalError();
    _started = false;
}

// ---------------------------------------------------------------------------
// ThreadPool
// ---------------------------------------------------------------------------

int32_t threadPoolWorkerCount(int32_t numThreads, int32_t maxThreads, long onlineProcessors) noexcept {
    long n = numThreads > 0 ? numThreads : onlineProcessors;
    if (maxThreads > 0 && n > maxThreads) n = maxThreads;
    if (n < 1) n = 1;  // sysconf may answer 0 or -1: a pool must progress
    if (n > 1024) n = 1024;
    return static_cast<int32_t>(n);
}

ThreadPool::ThreadPool(int32_t numThreads, int32_t maxThreads, size_t stackSize) noexcept {
    _workMutex.lazyThreadSafeInitialization();
    _workCondition.create();
    _doneMutex.lazyThreadSafeInitialization();
    _doneCondition.create();

    const int32_t n = threadPoolWorkerCount(numThreads, maxThreads, sysconf(_SC_NPROCESSORS_ONLN));
    _workers = static_cast<Worker*>(mallocOrDie(sizeof(Worker) * size_t(n)));
    for (int32_t i = 0; i < n; ++i) new (&_workers[i]) Worker{this, i, {}};
    _numThreads = uint64_t(n);
    for (int32_t i = 0; i < n; ++i)
        _workers[i].thread.start(&ThreadPool::workerEntry, &_workers[i], stackSize);
}

ThreadPool::~ThreadPool() {
    if (_numThreads != 0) {
        _workMutex.lock();
        _stopping = true;
        _workMutex.unlock();
        _workCondition.broadcast();
        // A worker that sees the stop still takes every index of the batch
        // not yet handed out, so a batch started just before completes.
        for (uint64_t i = 0; i < _numThreads; ++i) _workers[i].thread.join();
        for (uint64_t i = 0; i < _numThreads; ++i) _workers[i].~Worker();
        free(_workers);
        _workers = nullptr;
        _numThreads = 0;
    }
    _workMutex.destroy();
    _doneMutex.destroy();
    _workCondition.destroy();
    _doneCondition.destroy();
}

void ThreadPool::workerEntry(void* worker) noexcept {
    auto* w = static_cast<Worker*>(worker);
    w->pool->workerThreadFunc(w->threadIndex);
}

void ThreadPool::workerThreadFunc(int32_t threadIndex) noexcept {
    for (;;) {
        _workMutex.lock();
        while (_nextIndex >= _taskCount && !_stopping) _workCondition.wait(_workMutex);
        if (_nextIndex >= _taskCount) {  // stopping, and nothing left to hand out
            _workMutex.unlock();
            return;
        }
        const int32_t index = _nextIndex++;
        const ThreadPoolTask task = _task;
        _workMutex.unlock();

        task(index, threadIndex);

        _doneMutex.lock();
        ++_completedCount;
        _doneMutex.unlock();
        _doneCondition.signal();
    }
}

void ThreadPool::parallelForAsync(int32_t count, ThreadPoolTask task) {
    if (count <= 0) return;
    _workMutex.lock();
    _task = task;
    _taskCount = count;
    _nextIndex = 0;
    // No worker runs an index now (the previous batch was waited for), so
    // the done counter can be reset here; its lock orders it for them.
    _doneMutex.lock();
    _completedCount = 0;
    _doneMutex.unlock();
    _workMutex.unlock();
    if (_numThreads > uint64_t(count)) {
        for (int32_t i = 0; i < count; ++i) _workCondition.signal();  // as many workers as indices
    } else {
        _workCondition.broadcast();
    }
    _batchPending = 1;
}

void ThreadPool::waitForCompletion() {
    if (_batchPending == 0) return;
    _doneMutex.lock();
    // _taskCount is written only by this thread.
    while (_completedCount < _taskCount) _doneCondition.wait(_doneMutex);
    _batchPending = 0;
    _doneMutex.unlock();
}

void ThreadPool::parallelFor(int32_t count, ThreadPoolTask task) {
    if (count <= 0) return;
    if (count == 1) {
        task(0, 0);
        return;
    }
    parallelForAsync(count, task);
    waitForCompletion();
}

}  // namespace brumo
