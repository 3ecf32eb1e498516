// The parameter hint's listener hooks called from another thread (as the
// audio thread and the event thread call them) while the editor's frames
// animate and draw the hint: the hooks only exchange atomic flags, so
// ThreadSanitizer must see no race, and the hint ends hidden once the edits
// stop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "brumo/core/nogc.h"
#include "brumo/gui/graphics.h"
#include "brumo/pbrwidgets/paramhint.h"
#include "effect/editor/editor_font.h"

using namespace brumo;

namespace {

class HintEditor : public GUIGraphics {
public:
    static SizeConstraints constraints() {
        static const float scales[] = {1.0f};
        return SizeConstraints::scaleList(120, 60, scales, 1);
    }
    HintEditor(Parameter* p, Font* font) : GUIGraphics(constraints(), drawsPBR | animated) {
        hint = mallocNew<UIParamHint>(context, p, font);
        appendChild(hint);
        startListeningTree();
    }
    void reflow() override { hint->setBounds(Box(10, 10, 110, 40)); }
    void onDrawPBR(ImageRef<RGBA>, ImageRef<L16>, ImageRef<RGBA>, const Box*, size_t) override {}
    UIParamHint* hint;
};

}  // namespace

TEST(ParamHintThreads, HooksFromAnotherThreadWhileFramesDraw) {
    const velto::FontBytes fb = velto::editorFontBytes();
    Font* font = mallocNew<Font>(fb.data, fb.length);
    LinearFloatParameter drive{0, "Drive", "dB", -12.0, 12.0, 0.0};
    HintEditor* e = mallocNew<HintEditor>(&drive, font);
    e->doResize(120, 60);

    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop.load(); ++i) {
            drive.beginParamEdit();
            drive.setFromGUINormalized((i % 100) / 100.0);
            drive.endParamEdit();
            drive.setFromHost((i % 7) / 7.0);
        }
    });
    for (int frame = 0; frame < 300; ++frame) {
        e->animate(1.0 / 60, frame / 60.0);
        e->recomputeDirtyAreas();
        e->doDraw(WindowPixelFormat::RGBA8);
    }
    stop.store(true);
    editor.join();
    for (int frame = 0; frame < 90; ++frame) e->animate(1.0 / 60, 0.0);
    EXPECT_EQ(e->hint->visibility, 0.0f);

    destroyAndFree(e);
    destroyAndFree(font);
}
