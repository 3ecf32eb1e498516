// A headless editor holding the meter widgets and a few parameter labels on
// an opaque grey panel, for the widget tests and for pictures of them.
#pragma once

#include "brumo/core/nogc.h"
#include "effect/editor/editor_font.h"
#include "brumo/gui/graphics.h"
#include "effect/editor/adv_paramlabel.h"
#include "effect/editor/bargraph.h"
#include "effect/editor/ledinputdisplay.h"
#include "effect/editor/ledoutputdisplay.h"
#include "effect/editor/leveldisplay.h"
#include "effect/main.h"

namespace meterscene {

using namespace brumo;
using namespace velto;

constexpr RGBA kPanel{60, 60, 60, 255};

// Black composite: the panel below covers it anyway.
class FlatCompositor final : public ICompositor {
public:
    void resizeBuffers(int32_t, int32_t, int32_t, int32_t) override {}
    void compositeTile(ImageRef<RGBA> output, const Box* areas, size_t n, Mipmap<RGBA>*, Mipmap<RGBA>*,
                       Mipmap<L16>*, IProfiler*) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = areas[i].min.y; y < areas[i].max.y; ++y)
                for (int32_t x = areas[i].min.x; x < areas[i].max.x; ++x) output.row(y)[x] = RGBA{0, 0, 0, 255};
    }
};

// The labels it shows, by parameter index.
inline constexpr int32_t kLabelParams[] = {paramInputGain, paramTrebleAmount, paramMidFrequency,
                                           paramLowGain,   paramLpCutoff,     paramLpResonance,
                                           paramMix,       paramOutputGain};
inline constexpr int kNumLabels = int(sizeof(kLabelParams) / sizeof(kLabelParams[0]));
// Whether the editor shows the decimals of that label.
inline bool editorShowsDecimals(int32_t index) {
    return index == paramInputGain || index == paramOutputGain || index == paramLowGain ||
           index == paramMidGain || index == paramHighGain || index == paramLpResonance || index == paramLpGain;
}

class MeterEditor : public GUIGraphics {
public:
    static SizeConstraints constraints() {
        static const float scales[] = {1.0f};
        return SizeConstraints::scaleList(400, 600, scales, 1);
    }

    // client may be null: then no labels. The client must outlive the editor.
    explicit MeterEditor(Client* client) : GUIGraphics(constraints(), drawsRaw | animated) {
        const velto::FontBytes fb = velto::editorFontBytes();
        font = mallocNew<Font>(fb.data, fb.length);
        input = mallocNew<UIBargraph>(context, 2, -119.0f, 6.0f);
        output = mallocNew<UIBargraph>(context, 2, -119.0f, 12.0f);
        level = mallocNew<UILevelDisplay>(context, uint32_t(drawsRaw | drawsPBR | animated));
        level->color = RGBA{47, 117, 170, 255};
        level->secondColor = level->color;
        ledIn = mallocNew<UILedInputDisplay>(context, uint32_t(drawsRaw | drawsPBR | animated));
        ledOut = mallocNew<UILedOutputDisplay>(context, uint32_t(drawsRaw | drawsPBR | animated));
        appendChild(input);
        appendChild(output);
        appendChild(level);
        appendChild(ledIn);
        appendChild(ledOut);
        if (client != nullptr)
            for (int i = 0; i < kNumLabels; ++i) {
                const int32_t p = kLabelParams[i];
                labels[i] = mallocNew<UIAdvParamLabel>(context, static_cast<FloatParameter*>(client->param(p)));
                appendChild(labels[i]);
                labels[i]->font(font);
                labels[i]->textSize(30.0f);
                labels[i]->showDecimals(editorShowsDecimals(p));
                labels[i]->color(RGBA{10, 10, 10, 255});
            }
        startListeningTree();
    }
    ~MeterEditor() override {
        // The children go with the base; labels keep the font pointer but do
        // not use it when destroyed.
        destroyAndFree(font);
    }

    ICompositor* buildCompositor(CompositorCreationContext*) override { return mallocNew<FlatCompositor>(); }

    void reflow() override {
        // The bar graphs where the editor puts them at its smallest size.
        input->setBounds(Box(18, 45, 38, 585));
        output->setBounds(Box(75, 45, 95, 585));
        level->setBounds(Box(105, 45, 135, 305));
        ledIn->setBounds(Box(140, 20, 160, 40));
        ledOut->setBounds(Box(140, 50, 160, 70));
        for (int i = 0; i < kNumLabels; ++i)
            if (labels[i] != nullptr) {
                labels[i]->setBounds(Box(180, 20 + 32 * i, 390, 52 + 32 * i));
                labels[i]->letterSpacing(2.0f);  // rebuilds the text, as the editor's reflow does
            }
    }

    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = kPanel;
    }

    // One timer tick and one frame, as the window's threads run them.
    void tickAndFrame(double dt = 1.0 / 60.0) {
        animate(dt, 0.0);
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }

    Font* font = nullptr;
    UIBargraph* input = nullptr;
    UIBargraph* output = nullptr;
    UILevelDisplay* level = nullptr;
    UILedInputDisplay* ledIn = nullptr;
    UILedOutputDisplay* ledOut = nullptr;
    UIAdvParamLabel* labels[kNumLabels] = {};
};

}  // namespace meterscene
