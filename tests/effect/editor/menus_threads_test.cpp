// The preset menu applying presets in a loop (clicks and frames on this
// thread, as the window's event thread would) while a host thread automates
// all 23 parameters: every parameter ends at a legal value, every edit
// bracket the host saw is closed, and nothing races (ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "menu_editor.h"

using namespace menutest;

namespace {

bool legal(Parameter* p) {
    if (auto* i = dynamic_cast<IntegerParameter*>(p)) return i->value() >= i->minValue() && i->value() <= i->maxValue();
    if (dynamic_cast<BoolParameter*>(p)) return true;
    auto* f = static_cast<FloatParameter*>(p);
    const double v = f->value();
    return !std::isnan(v) && v >= f->minValue() && v <= f->maxValue();
}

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
        Parameter* const* p = client->params.ptr();
        for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
            for (int i = 0; i < kNumVeltoParams; ++i) p[i]->setFromHost(double((k * 7 + uint32_t(i) * 13) % 101) / 100.0);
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

    Parameter* const* p = client->params.ptr();
    for (int i = 0; i < kNumVeltoParams; ++i) {
        EXPECT_TRUE(legal(p[i])) << p[i]->name();
        EXPECT_EQ(p[i]->editCount(), 0) << p[i]->name();
    }
    // Every begin is followed by its automate and its end before anything else.
    ASSERT_FALSE(host.calls.empty());
    ASSERT_EQ(host.calls.size() % 3, 0u);
    for (size_t c = 0; c < host.calls.size(); c += 3) {
        const HostCall& b = host.calls[c];
        EXPECT_EQ(b.kind, HostCall::begin);
        EXPECT_EQ(host.calls[c + 1].kind, HostCall::automate);
        EXPECT_EQ(host.calls[c + 1].index, b.index);
        EXPECT_TRUE(host.calls[c + 1].normalized >= 0.0f && host.calls[c + 1].normalized <= 1.0f);
        EXPECT_EQ(host.calls[c + 2].kind, HostCall::end);
        EXPECT_EQ(host.calls[c + 2].index, b.index);
    }
    EXPECT_FALSE(editor->presets->isOpen());
    destroyAndFree(editor);
    destroyAndFree(client);
}

}  // namespace
