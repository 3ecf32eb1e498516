// Pins the worker pool: every index runs exactly once on a worker, the
// single-index and empty batches, waiting without a batch, destruction right
// after an asynchronous start, and the worker count on odd systems.
#include "brumo/core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace brumo;

namespace {

TEST(ThreadPool, WorkerCount) {
    struct Case {
        int32_t numThreads, maxThreads;
        long online;
        int32_t expected;
    } cases[] = {
        {0, 3, 8, 3},   {0, 3, 2, 2}, {0, 0, 6, 6},  {5, 0, 2, 5},
        {5, 3, 2, 3},   {0, 3, 0, 1}, {0, 3, -1, 1},  // the system reports no processor: still one worker
        {-4, 0, -1, 1},
    };
    // A request of 0 follows the online processor count, capped by maxThreads unless that is 0. An
    // explicit request is kept even above the online count but is still capped. A processor count
    // of zero or less still yields one worker.
    for (const Case& c : cases)
        EXPECT_EQ(threadPoolWorkerCount(c.numThreads, c.maxThreads, c.online), c.expected)
            << c.numThreads << " " << c.maxThreads << " " << c.online;
}

TEST(ThreadPool, EveryIndexOnceOnAWorker) {
    // The worker count follows the processor count here, so only the bounds 1..3 are checked.
    ThreadPool pool(0, 3, 0);
    ASSERT_GE(pool.numThreads(), 1);
    ASSERT_LE(pool.numThreads(), 3);
    for (int32_t count : {2, 3, 10, 1000}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::atomic<bool> badThreadIndex{false}, onCaller{false};
        const auto caller = std::this_thread::get_id();
        pool.parallelFor(count, [&](int32_t i, int32_t threadIndex) {
            runs[size_t(i)].fetch_add(1);
            if (threadIndex < 0 || threadIndex >= pool.numThreads()) badThreadIndex = true;
            if (std::this_thread::get_id() == caller) onCaller = true;
        });
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(runs[size_t(i)].load(), 1) << count << " " << i;
        EXPECT_FALSE(badThreadIndex);
        EXPECT_FALSE(onCaller);  // the caller never runs indices itself
    }
}

TEST(ThreadPool, SingleAndEmptyBatches) {
    ThreadPool pool(3, 0, 0);
    EXPECT_EQ(pool.numThreads(), 3);
    std::thread::id ranOn;
    int32_t seenIndex = -1, seenThread = -1;
    pool.parallelFor(1, [&](int32_t i, int32_t threadIndex) {
        ranOn = std::this_thread::get_id();
        seenIndex = i;
        seenThread = threadIndex;
    });
    // A batch of one index runs inline on the caller with thread index 0, unlike larger batches,
    // which go only to workers.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seenIndex, 0);
    EXPECT_EQ(seenThread, 0);

    int calls = 0;
    pool.parallelFor(0, [&](int32_t, int32_t) { ++calls; });
    // Zero and negative counts never call the task.
    pool.parallelFor(-5, [&](int32_t, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    pool.waitForCompletion();  // no batch pending: returns at once
}

TEST(ThreadPool, AsyncThenWait) {
    ThreadPool pool(2, 0, 256 * 1024);
    std::atomic<int> sum{0};
    auto task = [&](int32_t i, int32_t) { sum.fetch_add(i); };
    for (int round = 0; round < 50; ++round) {
        sum = 0;
        // The indices 0..99 sum to 4950, so the check holds only if waitForCompletion blocks until
        // all 100 have run. The 50 rounds give races a chance to show.
        pool.parallelForAsync(100, ThreadPoolTask::of(task));
        pool.waitForCompletion();
        ASSERT_EQ(sum.load(), 4950);
    }
}

TEST(ThreadPool, DestroyRightAfterAsyncRunsTheBatch) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> runs{0};
        // The task outlives the pool's scope because the pool may still be running it until
        // destruction ends.
        auto task = [&](int32_t, int32_t) {
            std::this_thread::yield();
            runs.fetch_add(1);
        };
        {
            ThreadPool pool(3, 0, 0);
            pool.parallelForAsync(64, ThreadPoolTask::of(task));
        }
        ASSERT_EQ(runs.load(), 64);
    }
}

}  // namespace
