// Several host threads asking for the descriptor table at once (the first
// calls of a process) get one table, built once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "brumo/client/client.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/lv2/lv2_init.h"

using namespace brumo;

namespace {

// Counts factory calls from every thread; it is atomic because the eight threads may reach the
// factory at the same moment.
std::atomic<int> clientsMade{0};

// The client declares two legal in/out layouts, 1x1 and 2x2, so the test expects entries at
// descriptor indices 0 and 1 only.
class RaceClient : public Client {
public:
    PluginInfo buildPluginInfo() override {
        PluginInfo info;
        info.pluginHomepage = "https://example.test/";
        info.pluginUniqueID = FourCC("Race");
        return info;
    }
    void buildLegalIO(Vec<LegalIO>& ios) override {
        ios.append(LegalIO{1, 1});
        ios.append(LegalIO{2, 2});
    }
    void buildParameters(Vec<Parameter*>&) override {}
    void buildPresets(Vec<Preset*>&) override {}
    void reset(double, int32_t, int32_t, int32_t) override {}
    void processAudio(const float* const*, int32_t, float**, int32_t, int32_t, TimeInfo) override {}
};

Client* makeRaceClient() {
    clientsMade.fetch_add(1);
    return Client::create<RaceClient>();
}

}  // namespace

TEST(Lv2Descriptors, ConcurrentFirstCallsBuildOneTable) {
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    // There are two slots per thread: the even slot holds the answer for index 1, the odd slot the
    // answer for index 2.
    std::vector<const LV2_Descriptor*> seen(kThreads * 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread spins until go is set, so all the first calls start together and race on the
        // table before it is built.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            seen[size_t(2 * t)] = lv2DescriptorAt(1, makeRaceClient);
            seen[size_t(2 * t + 1)] = lv2DescriptorAt(2, makeRaceClient);
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(clientsMade.load(), 1);  // one temporary client: one build
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(seen[size_t(2 * t)], nullptr);
        // The test compares pointers, not just contents, so every thread must get the very same
        // descriptor.
        EXPECT_EQ(seen[size_t(2 * t)], seen[0]);
        EXPECT_STREQ(seen[size_t(2 * t)]->URI, "https://example.test/52616365#stereo");
        // Index 2 lies past the two layouts, so every thread must get null for it.
        EXPECT_EQ(seen[size_t(2 * t + 1)], nullptr);
    }
}
