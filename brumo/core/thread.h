// Worker threads: a plain POSIX thread handle and the fixed worker pool.
//
// `Thread` starts a function on a new POSIX thread and joins it; a failed
// create or join ends the process. `ThreadPool` runs one task over a range
// of indices on a fixed set of workers (at least one; by default one per
// online processor, capped by maxThreads) and lets the caller wait until
// every index is done. Indices are handed out one at a time in increasing
// order to whichever worker asks first. The GUI toolkit uses one pool for
// drawing and compositing; the audio thread never uses a pool.
//
// Threads: one thread issues batches (parallelFor, or parallelForAsync then
// waitForCompletion before the next batch); the task runs on the workers
// with no pool lock held and must be safe to run concurrently for
// different indices. The pool is destroyed by the thread that made it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "brumo/core/sync.h"

namespace brumo {

class Thread {
public:
    using Function = void (*)(void* argument);

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts function(argument); stackSize 0 keeps the default stack.
    void start(Function function, void* argument, size_t stackSize = 0) noexcept;
    // Waits for the thread to end; nothing when it was never started.
    void join() noexcept;
    bool isRunning() const noexcept { return _started; }

private:
    static void* posixThreadEntryPoint(void* self) noexcept;

    pthread_t _handle{};
    Function _function = nullptr;
    void* _argument = nullptr;
    bool _started = false;
};

// A task of a batch: call(context, index, threadIndex). Refers to the
// caller's callable; it must stay valid until the batch is complete.
struct ThreadPoolTask {
    void* context = nullptr;
    void (*call)(void* context, int32_t index, int32_t threadIndex) = nullptr;

    template <class F>
    static ThreadPoolTask of(F& callable) noexcept {
        return ThreadPoolTask{static_cast<void*>(&callable), [](void* c, int32_t index, int32_t threadIndex) {
                                  (*static_cast<F*>(c))(index, threadIndex);
                              }};
    }
    void operator()(int32_t index, int32_t threadIndex) const { call(context, index, threadIndex); }
};

// Number of workers of a pool: numThreads, or onlineProcessors when
// numThreads is 0 or less, capped by a non-zero maxThreads, and never below
// one (a system that reports 0 or -1 processors still gets a worker).
int32_t threadPoolWorkerCount(int32_t numThreads, int32_t maxThreads, long onlineProcessors) noexcept;

class ThreadPool {
public:
    // numThreads 0: one worker per online processor; maxThreads 0: no cap;
    // stackSize 0: default stack.
    ThreadPool(int32_t numThreads, int32_t maxThreads, size_t stackSize) noexcept;
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs task(i, threadIndex) for every i in [0, count) and returns when
    // all are done. count 1 runs task(0, 0) on the calling thread; count 0
    // or less does nothing.
    virtual void parallelFor(int32_t count, ThreadPoolTask task);
    // Starts the batch and returns at once.
    virtual void parallelForAsync(int32_t count, ThreadPoolTask task);
    // Returns when the batch started last is complete (at once when none).
    virtual void waitForCompletion();
    virtual int32_t numThreads() const { return static_cast<int32_t>(_numThreads); }

    template <class F>
    void parallelFor(int32_t count, F&& callable) {
        parallelFor(count, ThreadPoolTask::of(callable));
    }

private:
    struct Worker {
        ThreadPool* pool;
        int32_t threadIndex;
        Thread thread;
    };
    static void workerEntry(void* worker) noexcept;
    void workerThreadFunc(int32_t threadIndex) noexcept;

    uint64_t _numThreads = 0;
    Worker* _workers = nullptr;
    UncheckedMutex _workMutex;
    UncheckedCondition _workCondition;  // idle workers wait here
    UncheckedMutex _doneMutex;
    UncheckedCondition _doneCondition;  // waitForCompletion waits here
    ThreadPoolTask _task;               // guarded by _workMutex
    int32_t _taskCount = 0;             // guarded by _workMutex
    int32_t _nextIndex = 0;             // guarded by _workMutex
    int32_t _completedCount = 0;        // guarded by _doneMutex
    bool _stopping = false;             // guarded by _workMutex
    int32_t _batchPending = 0;          // issuing thread only
};

}  // namespace brumo
