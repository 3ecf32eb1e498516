// Pins UncheckedMutex creation races, recursion, tryLock, idempotent
// destruction and the trap on a foreign unlock, and the condition
// variable's wake-ups.
#include "brumo/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace brumo;

TEST(UncheckedMutex, ConcurrentCreationInstallsOne) {
    for (int round = 0; round < 50; ++round) {
        UncheckedMutex mutex;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                mutex.lazyThreadSafeInitialization();
            });
        for (auto& t : threads) t.join();
        ASSERT_TRUE(mutex.isCreated());
        mutex.destroy();  // the losers' blocks were freed: LeakSanitizer checks
        EXPECT_FALSE(mutex.isCreated());
    }
}

TEST(UncheckedMutex, RecursiveAndTryLock) {
    UncheckedMutex mutex;
    EXPECT_FALSE(mutex.tryLock());  // never created counts as busy
    mutex.lazyThreadSafeInitialization();
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());  // same thread: recursive
    bool otherGot = true;
    std::thread([&] { otherGot = mutex.tryLock(); }).join();
    EXPECT_FALSE(otherGot);
    mutex.unlock();
    mutex.unlock();
    mutex.unlock();
    std::thread([&] {
        otherGot = mutex.tryLock();
        if (otherGot) mutex.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
    mutex.destroy();
    mutex.destroy();  // second time: nothing
    UncheckedMutex never;
    never.destroy();
}

TEST(UncheckedMutex, ExcludesWriters) {
    UncheckedMutex mutex;
    mutex.lazyThreadSafeInitialization();
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                MutexLock hold(mutex);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    mutex.destroy();
}

TEST(UncheckedMutexDeath, UnlockNotHeldEndsProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            UncheckedMutex mutex;
            mutex.lazyThreadSafeInitialization();
            std::thread([&] { mutex.lock(); }).join();
            mutex.unlock();  // recursive mutexes check the owner: EPERM
        },
        ::testing::KilledBySignal(SIGILL), "");  // the process's own trap, not any crash
}

// Waiters asleep in wait() come back holding the mutex: signal wakes at
// least one, broadcast all the others. The state lives on the heap and the
// waiters are detached, so a wake-up that never comes fails the test after
// a generous deadline instead of hanging it.
TEST(UncheckedCondition, SignalAndBroadcastWakeWaiters) {
    struct Shared {
        UncheckedMutex mutex;
        UncheckedCondition condition;
        int asleep = 0, permits = 0, woken = 0;
        std::atomic<int> heldOnWake{0}, finished{0};
    };
    auto shared = std::make_shared<Shared>();
    shared->mutex.lazyThreadSafeInitialization();
    shared->condition.create();
    const int kWaiters = 3;
    for (int t = 0; t < kWaiters; ++t)
        std::thread([s = shared] {
            s->mutex.lock();
            ++s->asleep;
            while (s->permits == 0) s->condition.wait(s->mutex);
            --s->permits;
            ++s->woken;
            // wait() returned with the mutex held: no other thread gets it.
            bool otherGot = true;
            std::thread([&] {
                otherGot = s->mutex.tryLock();
                if (otherGot) s->mutex.unlock();
            }).join();
            if (!otherGot) s->heldOnWake.fetch_add(1);
            s->mutex.unlock();
            s->finished.fetch_add(1);
        }).detach();

    // Polls `done` under the mutex for up to ten seconds.
    auto within = [&](auto done) {
        for (int i = 0; i < 10000; ++i) {
            shared->mutex.lock();
            const bool ok = done();
            shared->mutex.unlock();
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    // A waiter counted as asleep released the mutex only inside wait().
    ASSERT_TRUE(within([&] { return shared->asleep == kWaiters; }));
    shared->mutex.lock();
    shared->permits = 1;
    shared->mutex.unlock();
    shared->condition.signal();
    ASSERT_TRUE(within([&] { return shared->woken == 1; })) << "signal woke nobody";
    shared->mutex.lock();
    shared->permits += kWaiters - 1;
    shared->mutex.unlock();
    shared->condition.broadcast();
    ASSERT_TRUE(within([&] { return shared->woken == kWaiters; })) << "broadcast left waiters asleep";
    ASSERT_TRUE(within([&] { return shared->finished.load() == kWaiters; }));
    EXPECT_EQ(shared->heldOnWake.load(), kWaiters);
    shared->condition.destroy();
    shared->condition.destroy();  // second time: nothing
    shared->mutex.destroy();
}
