// Pins the timed FIFO: subsampling, overwrite when full, time-driven drops
// with the carried remainder, keepAtLeast, busy locks, a FIFO without a
// buffer and counter wrap-around; then a producer and a consumer on two
// threads.
#include "brumo/core/ringbuf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brumo {
// Reaches the FIFO's lock and counters from the tests.
struct TimedFIFOTestAccess {
    static UncheckedMutex& mutex(TimedFIFO<float>& f) { return f._mutex; }
    static uint32_t count(TimedFIFO<float>& f) { return f._count; }
    static void setCounters(TimedFIFO<float>& f, uint32_t readIndex, uint32_t subsampling) {
        f._readIndex = readIndex;
        f._subsamplingCounter = subsampling;
    }
};
}  // namespace brumo

using namespace brumo;
using Access = TimedFIFOTestAccess;

namespace {

std::vector<float> ramp(int from, int to) {
    std::vector<float> v;
    for (int i = from; i <= to; ++i) v.push_back(float(i));
    return v;
}

std::vector<float> readAll(TimedFIFO<float>& f, int32_t room = 64) {
    std::vector<float> out(static_cast<size_t>(room));
    const int32_t n = f.readOldestDataAndDropSome(out.data(), room, 0.0, room);
    out.resize(size_t(n));
    return out;
}

TEST(TimedFIFO, SubsamplesAndKeepsNewest) {
    TimedFIFO<float> f;
    f.initialize(8, 2);
    auto samples = ramp(1, 6);
    f.pushSamples(samples.data(), 6, 48000.0f);
    EXPECT_EQ(readAll(f), (std::vector<float>{2, 4, 6}));

    f.initialize(8, 2);  // re-initialising empties it and restarts the count
    samples = ramp(1, 20);
    f.pushSamples(samples.data(), 20, 48000.0f);
    EXPECT_EQ(readAll(f), (std::vector<float>{6, 8, 10, 12, 14, 16, 18, 20}));
}

TEST(TimedFIFO, DropsByElapsedTimeAndCarriesRemainder) {
    TimedFIFO<float> f;
    f.initialize(4096, 1);
    auto samples = ramp(0, 1999);
    f.pushSamples(samples.data(), 2000, 48000.0f);
    std::vector<float> dest(1000);
    // 48000 x 0.0101 = 484.8: 484 dropped, 0.8 carried.
    EXPECT_EQ(f.readOldestDataAndDropSome(dest.data(), 1000, 0.01, 0), 1000);
    EXPECT_EQ(dest[0], 0.0f);
    EXPECT_EQ(dest[999], 999.0f);
    EXPECT_EQ(Access::count(f), 2000u - 484);
    // Next read starts 484 later; 484.8 + 0.8 = 485.6: 485 dropped.
    EXPECT_EQ(f.readOldestDataAndDropSome(dest.data(), 1000, 0.01, 0), 1000);
    EXPECT_EQ(dest[0], 484.0f);
    EXPECT_EQ(Access::count(f), 2000u - 484 - 485);
}

TEST(TimedFIFO, KeepAtLeast) {
    struct Case {
        int stored;
        uint32_t left;
    } cases[] = {{600, 512}, {100, 99}};
    for (const Case& c : cases) {
        TimedFIFO<float> f;
        f.initialize(1024, 1);
        auto samples = ramp(1, c.stored);
        f.pushSamples(samples.data(), c.stored, 48000.0f);
        std::vector<float> dest(1000);
        EXPECT_EQ(f.readOldestDataAndDropSome(dest.data(), 1000, 10.0, 512), c.stored);
        EXPECT_EQ(Access::count(f), c.left) << c.stored;
    }
}

TEST(TimedFIFO, BusyLockDropsPushAndDefersRead) {
    TimedFIFO<float> f;
    f.initialize(1024, 1);
    auto samples = ramp(1, 500);
    f.pushSamples(samples.data(), 500, 1000.0f);
    std::vector<float> dest(500);

    // The consumer holds the lock: a push is dropped whole.
    Access::mutex(f).lock();
    std::thread([&] { f.pushSamples(samples.data(), 500, 1000.0f); }).join();
    // The producer holds the lock: a read returns nothing, time accumulates.
    int32_t busyRead = -1;
    std::thread([&] { busyRead = f.readOldestDataAndDropSome(dest.data(), 500, 0.1, 0); }).join();
    Access::mutex(f).unlock();
    EXPECT_EQ(busyRead, 0);
    EXPECT_EQ(Access::count(f), 500u);

    // 1000 x (0.101 + 0.101) = 202 samples for both periods.
    EXPECT_EQ(f.readOldestDataAndDropSome(dest.data(), 500, 0.1, 0), 500);
    EXPECT_EQ(Access::count(f), 500u - 202);
}

TEST(TimedFIFO, WithoutBufferDropsEverything) {
    TimedFIFO<float> never;  // never initialised
    TimedFIFO<float> empty;
    empty.initialize(0, 1);
    auto samples = ramp(1, 100);
    for (TimedFIFO<float>* f : {&never, &empty}) {
        f->pushSamples(samples.data(), 100, 48000.0f);
        std::vector<float> dest(100);
        EXPECT_EQ(f->readOldestDataAndDropSome(dest.data(), 100, 1.0, 0), 0);
        EXPECT_EQ(f->capacity(), 0u);
    }
}

TEST(TimedFIFO, CountersWrapAround) {
    TimedFIFO<float> f;
    f.initialize(8, 2);
    // Both counters a few steps before 2^32 (UBSan checks the arithmetic).
    Access::setCounters(f, 0xFFFFFFFCu, 0xFFFFFFFEu);
    auto samples = ramp(1, 20);
    f.pushSamples(samples.data(), 20, 48000.0f);
    // Counter values FFFFFFFF, 0, 1, ...: kept are the 2nd, 4th, ... samples.
    EXPECT_EQ(readAll(f), (std::vector<float>{6, 8, 10, 12, 14, 16, 18, 20}));
    std::vector<float> dest(8);
    EXPECT_EQ(f.readOldestDataAndDropSome(dest.data(), 8, 1.0, 0), 8);  // drops all 8
    f.pushSamples(samples.data(), 4, 48000.0f);
    EXPECT_EQ(readAll(f), (std::vector<float>{2, 4}));
}

TEST(TimedFIFO, ProducerAndConsumerThreads) {
    TimedFIFO<float> f;
    f.initialize(256, 2);
    // The producer pushes a block at a time, as an audio thread does, and
    // keeps pushing until the consumer has read a good many samples (within
    // a bound that keeps the values exact in a float), so the two really
    // overlap whatever the scheduler does.
    constexpr int32_t kEnough = 1000;
    std::atomic<int32_t> consumed{0};
    std::atomic<bool> done{false};
    std::thread producer([&] {
        float block[64];
        float next = 1.0f;
        for (int b = 0; b < 3000 || (consumed.load() < kEnough && b < 200000); ++b) {
            for (float& s : block) s = next++;
            f.pushSamples(block, 64, 48000.0f);
            std::this_thread::yield();
        }
        done = true;
    });
    // Whatever the consumer copies is in push order and holds only kept
    // samples (blocks of 64 keep the parity even when one is dropped).
    std::vector<float> dest(128);
    float last = 0.0f;
    bool ordered = true;
    auto check = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            if (int(dest[size_t(i)]) % 2 != 0) ordered = false;
            if (i > 0 && dest[size_t(i)] <= dest[size_t(i) - 1]) ordered = false;
        }
        if (n > 0) {
            if (dest[0] < last) ordered = false;  // never older than what was seen before
            last = dest[0];
        }
        consumed.fetch_add(n);
    };
    while (!done.load() && ordered) check(f.readOldestDataAndDropSome(dest.data(), 128, 0.001, 16));
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GE(consumed.load(), kEnough) << "the consumer read too little while the producer ran";
    // What is left (if the last read kept anything) is newer still.
    check(f.readOldestDataAndDropSome(dest.data(), 128, 0.0, 128));
    EXPECT_TRUE(ordered);
}

}  // namespace
