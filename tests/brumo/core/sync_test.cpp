// Pins UncheckedMutex creation races, recursion, tryLock and idempotent
// destruction, and the condition variable's wake-up.
#include "brumo/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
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
    EXPECT_DEATH(
        {
            UncheckedMutex mutex;
            mutex.lazyThreadSafeInitialization();
            std::thread([&] { mutex.lock(); }).join();
            mutex.unlock();  // recursive mutexes check the owner: EPERM
        },
        "");
}

TEST(UncheckedCondition, WakesWaiter) {
    UncheckedMutex mutex;
    UncheckedCondition condition;
    mutex.lazyThreadSafeInitialization();
    condition.create();
    bool ready = false;
    std::thread waiter([&] {
        mutex.lock();
        while (!ready) condition.wait(mutex);
        mutex.unlock();
    });
    mutex.lock();
    ready = true;
    mutex.unlock();
    condition.broadcast();
    waiter.join();
    condition.destroy();
    condition.destroy();
    mutex.destroy();
}
