// The whole editor under load from two threads (built for ThreadSanitizer
// too): a host thread automates all 23 parameters and processes audio
// through the client, so the meter feed runs on it as on an audio thread,
// while this thread, as the window's event thread would, applies factory
// presets through the preset menu, resizes the editor (every widget's box
// changes while the host thread queues them) and draws frames headless on
// the drawing workers. At the end every parameter holds a legal value and
// every edit the host saw was closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "brumo/flatwidgets/picture.h"
#include "effect/editor/gui.h"
#include "menu_editor.h"

using namespace menutest;

namespace {

struct Sz {
    int32_t w, h;
};
constexpr Sz kSizes[] = {{780, 411}, {900, 474}, {1020, 537}, {1200, 632}};

void frame(VeltoTubeGUI* gui) {
    gui->animate(1.0 / 60.0, 0.0);
    gui->recomputeDirtyAreas();
    gui->doDraw(WindowPixelFormat::RGBA8);
}

TEST(EditorThreads, PresetsResizesAndFramesWhileTheHostAutomatesAndProcesses) {
    Host host;
    VeltoTubeClient* client = Client::create<VeltoTubeClient>();
    client->setHostCommand(&host);
    client->resetFromHost(48000.0, 512, 2, 2);
    auto* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
    gui->doResize(kSizes[0].w, kSizes[0].h);
    frame(gui);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> inL(512), inR(512), outL(512), outR(512);
        uint32_t noise = 12345;
        for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
            automateAll(client, k);
            const int32_t frames = k % 3 == 0 ? 512 : 200 + int32_t(k % 300);
            for (int32_t f = 0; f < frames; ++f) {
                noise = noise * 1664525u + 1013904223u;
                inL[size_t(f)] = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23) * 0.8f;
                inR[size_t(f)] = -inL[size_t(f)] * 0.5f;
            }
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            client->processAudioFromHost(ins, 2, outs, 2, frames, TimeInfo{});
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (int round = 0; round < 16; ++round) {
        if (round % 4 == 0) {
            const Sz s = kSizes[(round / 4) % (sizeof kSizes / sizeof kSizes[0])];
            gui->doResize(s.w, s.h);
        }
        frame(gui);
        const Box menu = gui->presetMenu->bounds;
        const int32_t row = gui->presetMenu->rowHeight();
        const int32_t x = menu.min.x + menu.width() / 2;
        clickAt(gui, x, menu.min.y + row / 2);  // opens the list
        frame(gui);
        clickAt(gui, x, menu.min.y + row * (round % kNumFactoryPresets) + row / 2);
        frame(gui);
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);

    ASSERT_NO_FATAL_FAILURE(expectLegalAndBalanced(client, host));
    EXPECT_FALSE(gui->presetMenu->isOpen());
    const float v = gui->inputBargraph->getValue(0);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    destroyAndFree(client);
}

// A widget moved by the layout while the audio thread's parameter change
// queues its box: the box read on the audio thread is always one of the two
// the widget had, never a mix of them.
TEST(EditorThreads, BoxesQueuedFromTheAudioThreadAreWholeWhileWidgetsMove) {
    VeltoTubeClient* client = Client::create<VeltoTubeClient>();
    auto* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
    gui->doResize(1200, 632);
    frame(gui);
    UIAdvParamLabel* label = gui->mixLabel;
    const Box a = label->bounds, b(a.min.x + 7, a.min.y + 5, a.max.x + 9, a.max.y + 11);

    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};
    std::thread audio([&] {
        Parameter* mix = client->param(paramMix);
        for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
            mix->setFromHost(double(k % 101) / 100.0);  // the label queues its box
            const Box seen = label->boundsFromAnyThread();
            if (!(seen == a) && !(seen == b)) torn.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        label->setBounds(i % 2 ? b : a);
        if (i % 1000 == 0) gui->recomputeDirtyAreas();  // keeps the lists short
    }
    stop = true;
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    destroyAndFree(client);
}

}  // namespace

// Two hosts' UI threads open, draw and close editors at once: the artwork
// they share is decoded once per round and freed by whichever closes last,
// and every frame is the one an editor drawing alone draws.
TEST(EditorThreads, EditorsOpenAndCloseAtOnceOnTwoThreads) {
    auto drawOnce = [](std::vector<RGBA>* out) {
        VeltoTubeClient* client = Client::create<VeltoTubeClient>();
        auto* gui = static_cast<VeltoTubeGUI*>(client->createGraphicsLazily());
        gui->doResize(kSizes[0].w, kSizes[0].h);
        frame(gui);
        const ImageRef<RGBA> b = gui->windowBuffer();
        out->clear();
        for (int32_t y = 0; y < b.height; ++y) out->insert(out->end(), b.row(y), b.row(y) + b.width);
        gui->closeUI();
        destroyAndFree(client);
    };
    std::vector<RGBA> alone;
    drawOnce(&alone);
    for (int round = 0; round < 3; ++round) {
        std::vector<RGBA> a, b;
        std::thread other([&] { drawOnce(&a); });
        drawOnce(&b);
        other.join();
        EXPECT_TRUE(a == alone) << "round " << round;
        EXPECT_TRUE(b == alone) << "round " << round;
    }
    EXPECT_EQ(brumo::sharedPicturesHeld(), 0);
}
