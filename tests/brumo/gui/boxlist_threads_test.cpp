// Dirty-area list under threads: several producers add while a consumer
// pulls; every pixel added is pulled at least once, and the
// sanitizer sees no race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "brumo/gui/boxlist.h"

using namespace brumo;

TEST(DirtyRectListThreads, ProducersAndAPullerShareTheList) {
    DirtyRectList list;
    constexpr int kProducers = 3, kAdds = 2000, kSize = 64;
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kAdds; ++i) {
                const int x = (i * 7 + p * 13) % kSize, y = (i * 11 + p * 5) % kSize;
                list.addRect(Box(x, y, x + 1 + i % 5, y + 1 + p));
            }
            --running;
        });
    }
    std::vector<uint8_t> seen(size_t(kSize + 8) * (kSize + 8), 0);
    Vec<Box> pulled;
    auto mark = [&] {
        for (const Box& b : pulled)
            for (int y = b.min.y; y < b.max.y; ++y)
                for (int x = b.min.x; x < b.max.x; ++x) seen[size_t(y) * (kSize + 8) + x] = 1;
        pulled.clear();
    };
    while (running > 0) {
        list.pullAllRectangles(pulled);
        mark();
    }
    for (auto& t : producers) t.join();
    list.pullAllRectangles(pulled);
    mark();
    // Every pixel any producer added was pulled.
    for (int p = 0; p < kProducers; ++p)
        for (int i = 0; i < kAdds; ++i) {
            const int x = (i * 7 + p * 13) % kSize, y = (i * 11 + p * 5) % kSize;
            ASSERT_TRUE(seen[size_t(y) * (kSize + 8) + x]);
        }
    pulled.freeStorage();
}
