// The bar-level label and the bass lamp while a host thread automates the
// label's parameter and feeds the lamp, as the audio thread would, and this
// thread ticks and draws, as the window's threads do: nothing races
// (ThreadSanitizer), and once the host stops the next frame shows "90".
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "effect/effect_test_support.h"
#include "spare_scene.h"

namespace {

using namespace brumo;
using namespace velto;

using Scene = sparescene::SpareScene;

TEST(SpareWidgetsThreads, HostAutomationAndFeedWhileTheEditorDraws) {
    velto_test::Effect fx;
    Scene* e = mallocNew<Scene>(fx.client);
    e->doResize(400, 600);
    e->tickAndFrame();

    std::atomic<bool> stop{false};
    std::atomic<long> chunks{0};
    std::thread audio([&] {
        std::vector<float> chunk(512);
        Parameter* mix = fx.client->param(paramMix);
        for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = float((k + i) % 7) * 0.1f;
            mix->setFromHost(double(k % 101) / 100.0);
            e->bass->sendLinearFeedbackToUI(chunk.data(), 512, 48000.0f);
            chunks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < 200 || chunks.load() < 64; ++i) e->tickAndFrame();
    stop = true;
    audio.join();
    EXPECT_GT(chunks.load(), 0);
    e->barLabel->setDirtyWhole();
    e->recomputeDirtyAreas();
    e->doDraw(WindowPixelFormat::RGBA8);
    EXPECT_STREQ(e->barLabel->currentText(), "90");
    destroyAndFree(e);
}

}  // namespace
