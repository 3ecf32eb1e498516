// A small editor holding the effect's three menus at their places in the
// base layout (1200 x 632) over a plain grey root and a catch-all element
// that records the clicks that fall through the menus; drawn through the
// toolkit's headless frame. A host command records the edit calls in
// order, exactly (the normalised value as the float the host receives).
// Also the checks the threaded tests share: host automation of every
// parameter, and what must hold once it stops.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "brumo/core/nogc.h"
#include "effect/editor/editor_font.h"
#include "brumo/gui/graphics.h"
#include "effect/editor/downverticalpresetmenu.h"
#include "effect/editor/fixedhorizontalmenu.h"
#include "effect/editor/horizontalfloatmenu.h"
#include "effect/main.h"

namespace menutest {

using namespace brumo;
using namespace velto;

constexpr RGBA kRootColor{50, 50, 50, 255};
constexpr Box kPresetBox(16, 20, 106, 540);
constexpr Box kLpModeBox(780, 420, 900, 455);
constexpr Box kTextureBox(357, 595, 657, 625);

struct HostCall {
    enum Kind { begin, automate, end } kind;
    int32_t index;
    float normalized;  // automate only
    bool operator==(const HostCall& o) const {
        return kind == o.kind && index == o.index && (kind != automate || normalized == o.normalized);
    }
};

inline std::string describe(const HostCall& c) {
    char text[64];
    if (c.kind == HostCall::automate)
        snprintf(text, sizeof text, "automate %d %.9g", c.index, double(c.normalized));
    else
        snprintf(text, sizeof text, "%s %d", c.kind == HostCall::begin ? "begin" : "end", c.index);
    return text;
}

struct Host : IHostCommand {
    std::mutex mutex;
    std::vector<HostCall> calls;
    void beginParamEdit(int32_t i) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({HostCall::begin, i, 0});
    }
    void paramAutomate(int32_t i, float n) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({HostCall::automate, i, n});
    }
    void endParamEdit(int32_t i) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({HostCall::end, i, 0});
    }
    bool requestResize(int32_t, int32_t) override { return false; }
    bool notifyResized() override { return true; }
    DAW getDAW() override { return dawUnknown; }
    PluginFormat getPluginFormat() override { return PluginFormat::lv2; }
};

// One pass of host automation: every parameter gets a value of its own in
// [0, 1], a different one on each pass k.
inline void automateAll(Client* client, uint32_t k) {
    Parameter* const* p = client->params.ptr();
    for (int i = 0; i < kNumVeltoParams; ++i) p[i]->setFromHost(double((k * 7 + uint32_t(i) * 13) % 101) / 100.0);
}

// Whether p holds a value its range allows (a float one is not NaN).
inline bool legal(Parameter* p) {
    if (auto* i = dynamic_cast<IntegerParameter*>(p)) return i->value() >= i->minValue() && i->value() <= i->maxValue();
    if (dynamic_cast<BoolParameter*>(p)) return true;
    auto* f = static_cast<FloatParameter*>(p);
    const double v = f->value();
    return !std::isnan(v) && v >= f->minValue() && v <= f->maxValue();
}

// Once the threads have stopped: every parameter holds a legal value with no
// edit left open, and the host saw whole edits only. Call it through
// ASSERT_NO_FATAL_FAILURE.
inline void expectLegalAndBalanced(Client* client, const Host& host) {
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
}

// A click as a person makes it on any editor (UI coordinates): move there,
// press, release.
inline void clickAt(GUIGraphics* gui, int32_t x, int32_t y, bool alt = false) {
    const int32_t wx = x + gui->uiArea.min.x, wy = y + gui->uiArea.min.y;
    MouseState ms;
    ms.altHeld = alt;
    gui->windowListener->onMouseMove(wx, wy, 0, 0, ms);
    ms.leftHeld = true;
    gui->windowListener->onMouseClick(wx, wy, MouseButton::left, false, ms);
    ms.leftHeld = false;
    gui->windowListener->onMouseRelease(wx, wy, MouseButton::left, ms);
}

// Counts the clicks that reach it; covers the whole editor below the menus.
struct Underneath : UIElement {
    explicit Underneath(UIContext* c) : UIElement(c, 0) {}
    Click onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) override {
        ++clicks;
        return Click::consumed;
    }
    int clicks = 0;
};

class MenuEditor : public GUIGraphics {
public:
    static SizeConstraints constraints() {
        static const float scales[] = {1.0f};
        return SizeConstraints::scaleList(1200, 632, scales, 1);
    }

    explicit MenuEditor(Client* client)
        : GUIGraphics(constraints(), drawsRaw), font(editorFontBytes().data, editorFontBytes().length) {
        Parameter* const* p = client->params.ptr();
        underneath = mallocNew<Underneath>(context);
        lpMode = mallocNew<UIFixedHorizontalmenu>(context, &font, static_cast<IntegerParameter*>(p[paramLpMode]),
                                                  lpModeNames, kNumLpModes);
        texture = mallocNew<UIhorizontalfloatmenu>(context, &font,
                                                   static_cast<IntegerParameter*>(p[paramTextureLevels]),
                                                   textureLevelNames, kNumTextureLevels);
        presets = mallocNew<UIDownVerticalpresetmenu>(context, &font, static_cast<IntegerParameter*>(p[paramPresets]),
                                                      presetNames, kNumPresetNames, client);
        appendChild(underneath);
        appendChild(lpMode);
        appendChild(texture);
        appendChild(presets);
        startListeningTree();
    }

    void reflow() override {
        underneath->setBounds(Box(0, 0, uiWidth, uiHeight));
        lpMode->setBounds(kLpModeBox);
        texture->setBounds(kTextureBox);
        presets->setBounds(kPresetBox);
        // The sizes the editor gives them at scale 1.
        lpMode->textSize(24.0f);
        lpMode->letterSpacing(1.0f);
        texture->textSize(24.0f);
        texture->letterSpacing(2.0f);
        presets->textSize(20.0f);
        presets->letterSpacing(2.0f);
    }

    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = kRootColor;
    }

    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }
    RGBA pixel(int32_t x, int32_t y) const { return windowBuffer().row(y + uiArea.min.y)[x + uiArea.min.x]; }

    void click(int32_t x, int32_t y, bool alt = false) { clickAt(this, x, y, alt); }
    void hover(int32_t x, int32_t y) { windowListener->onMouseMove(x + uiArea.min.x, y + uiArea.min.y, 0, 0, {}); }

    Font font;
    Underneath* underneath;
    UIFixedHorizontalmenu* lpMode;
    UIhorizontalfloatmenu* texture;
    UIDownVerticalpresetmenu* presets;
};

}  // namespace menutest
