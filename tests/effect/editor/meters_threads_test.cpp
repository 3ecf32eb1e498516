// Threads around the meters and the labels (built for ThreadSanitizer too):
// a host thread automates the labelled parameters and feeds the meters, as
// the audio thread does, while the editor's thread ticks and draws frames.
// Every text a label shows must be a whole text of one value.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brumo/graphics/pngout.h"
#include "effect/effect_test_support.h"
#include "meters_scene.h"

using namespace meterscene;

namespace {

struct EditorDeleter {
    void operator()(MeterEditor* e) const { destroyAndFree(e); }
};

// "NN %" or "NN.NN %" ... : the value part is a number, one blank, then
// the unit; nothing else.
bool wellFormed(const char* text, const char* unit) {
    const char* blank = strrchr(text, ' ');
    if (blank == nullptr || strcmp(blank + 1, unit) != 0 || blank == text) return false;
    char* end = nullptr;
    const double v = strtod(text, &end);
    return end == blank && v >= -0.0 && v <= 100.0;
}

}  // namespace

TEST(MetersThreads, HostAutomationAndMeterFeedWhileTheEditorDraws) {
    velto_test::Effect fx;
    std::unique_ptr<MeterEditor, EditorDeleter> e(mallocNew<MeterEditor>(fx.client));
    e->doResize(400, 600);
    e->tickAndFrame();

    std::atomic<bool> stop{false};
    std::thread host([&] {
        std::vector<float> chunk(512);
        int round = 0;
        while (!stop.load()) {
            // Mix alternates between a short and a long text ("5 %" and
            // "100 %"), so a torn read shows as a malformed text.
            fx.setPlain(paramMix, round % 2 ? 100.0 : 5.0);
            fx.setPlain(paramTrebleAmount, double(round % 101));
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = float((round + int(i)) % 50) / 40.0f - 0.6f;
            e->input->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
            e->output->sendLinearValueToUI(chunk.data(), 512, 48000.0f);
            e->level->sendLinearFeedbackToUI(chunk.data(), 512, 48000.0f);
            e->ledOut->feedSamples(chunk.data(), 512);
            ++round;
        }
    });

    char text[UIAdvParamLabel::bufferSize];
    for (int frame = 0; frame < 300; ++frame) {
        e->tickAndFrame(0.005);
        for (int which : {1, 6}) {  // Treble amount, Mix
            e->labels[which]->copyDisplayText(text);
            ASSERT_TRUE(wellFormed(text, "%")) << "frame " << frame << ": \"" << text << "\"";
        }
        const float v = e->input->getValue(0);
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    stop = true;
    host.join();
    savePNG(e->windowBuffer(), "meters_threads_last_frame");
}
