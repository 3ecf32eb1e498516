// The preset menu applying presets in a loop (clicks and frames on this
// thread, as the window's event thread would) while a host thread automates
// all 23 parameters: every parameter ends at a legal value, every edit
// bracket the host saw is closed, and nothing races (ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "menu_editor.h"

using namespace menutest;

namespace {

TEST(PresetMenuThreads, PresetsAppliedWhileTheHostAutomatesStayLegalAndBalanced) {
    Host host;
    VeltoTubeClient* client = Client::create<VeltoTubeClient>();
    client->setHostCommand(&host);
    MenuEditor* editor = mallocNew<MenuEditor>(client);
    editor->doResize(1200, 632);
    editor->frame();

    std::atomic<bool> stop{false};
    std::atomic<long> hostChanges{0};
    std::thread automation([&] {
        for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
            automateAll(client, k);
            hostChanges.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const int32_t x = kPresetBox.min.x + 45;
    for (int round = 0; round < 60; ++round) {
        editor->click(x, kPresetBox.min.y + 14);  // opens
        editor->frame();
        editor->click(x, kPresetBox.min.y + 28 * (round % kNumFactoryPresets) + 14);
        editor->frame();
        if (round % 3 == 0) editor->click(kTextureBox.min.x + 5, kTextureBox.min.y + 5);
        editor->click(kLpModeBox.min.x + 10 + 60 * (round % 2), kLpModeBox.min.y + 5);
        editor->frame();
    }
    stop = true;
    automation.join();
    EXPECT_GT(hostChanges.load(), 0);

    ASSERT_NO_FATAL_FAILURE(expectLegalAndBalanced(client, host));
    EXPECT_FALSE(editor->presets->isOpen());
    destroyAndFree(editor);
    destroyAndFree(client);
}

}  // namespace
