// A small editor holding one of each image-based widget, drawn through the
// toolkit's headless frame (no window), with synthetic artwork whose every
// frame and picture has a colour of its own, so a pixel of the window
// buffer tells which frame or picture shows. A host command records the
// edit calls as text, in order.
#pragma once

#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/client/params_fixture.h"
#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/flatknob.h"
#include "brumo/flatwidgets/flatslider.h"
#include "brumo/flatwidgets/flatswitch.h"
#include "brumo/flatwidgets/windowresizer.h"
#include "brumo/gui/graphics.h"

namespace widgettest {

using namespace brumo;

constexpr RGBA kRootColor{50, 50, 50, 255};
constexpr RGBA kOnColor{0, 255, 0, 255};
constexpr RGBA kOffColor{0, 0, 255, 255};
constexpr int32_t kKnobSize = 20;
constexpr int32_t kKnobFrames = 101;
constexpr int32_t kSliderFrames = 11;

// Knob frame k: a disc of colour (k, 100, 200) on transparent red (which must
// never show). Slider frame k: solid (10 k, 50, 50). Switch: solid green /
// blue pictures of 16 x 16.
struct Artwork {
    OwnedImage<RGBA> knobStrip, sliderStrip, on, off;
    Artwork() {
        knobStrip.size(kKnobSize, kKnobSize * kKnobFrames);
        for (int32_t y = 0; y < knobStrip.height; ++y)
            for (int32_t x = 0; x < kKnobSize; ++x) {
                const float dx = float(x) - 9.5f, dy = float(y % kKnobSize) - 9.5f;
                knobStrip.toRef().row(y)[x] = dx * dx + dy * dy < 81.0f ? RGBA{uint8_t(y / kKnobSize), 100, 200, 255}
                                                                       : RGBA{255, 0, 0, 0};
            }
        sliderStrip.size(40, 10 * kSliderFrames);
        for (int32_t y = 0; y < sliderStrip.height; ++y)
            for (int32_t x = 0; x < 40; ++x) sliderStrip.toRef().row(y)[x] = RGBA{uint8_t(10 * (y / 10)), 50, 50, 255};
        on.size(16, 16);
        off.size(16, 16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                on.toRef().row(y)[x] = kOnColor;
                off.toRef().row(y)[x] = kOffColor;
            }
    }
};

// Records the host calls; resize answers are configurable.
struct Host : IHostCommand {
    std::vector<std::string> calls;
    bool acceptResize = true;
    void beginParamEdit(int32_t i) override { calls.push_back("begin " + std::to_string(i)); }
    void paramAutomate(int32_t i, float n) override {
        char text[64];
        snprintf(text, sizeof text, "automate %d %.4f", i, double(n));
        calls.push_back(text);
    }
    void endParamEdit(int32_t i) override { calls.push_back("end " + std::to_string(i)); }
    bool requestResize(int32_t w, int32_t h) override {
        calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
        return acceptResize;
    }
    bool notifyResized() override { return true; }
    DAW getDAW() override { return dawUnknown; }
    PluginFormat getPluginFormat() override { return PluginFormat::lv2; }
};

// Stands in for the X11 window: reports its size at construction and takes
// resize requests unless told to refuse them.
struct FakeWindow : IWindow {
    FakeWindow(IWindowListener* l, int32_t w, int32_t h) : listener(l) { listener->onResized(w, h); }
    void waitEventAndDispatch() override {}
    bool terminated() override { return false; }
    uint32_t getTimeMs() override { return 0; }
    void* systemHandle() override { return this; }
    bool requestResize(int32_t w, int32_t h, bool) override {
        ++resizeRequests;
        if (refuse) return false;
        listener->onResized(w, h);
        return true;
    }
    IWindowListener* listener;
    bool refuse = false;
    int resizeRequests = 0;
};

// Layout at 200 x 120 (scales 1 and 1.5 when resizable):
//   knob A (gain) 10,10  knob B (tone) 40,10  integer knob 70,10  (20 x 20)
//   switch 100,10 (16 x 16)   slider 10,60 (40 x 10, horizontal)
//   resizer: the bottom-right 20 x 20 corner.
class WidgetEditor : public GUIGraphics {
public:
    static SizeConstraints constraints(bool resizable) {
        static const float scales[] = {1.0f, 1.5f};
        return SizeConstraints::scaleList(200, 120, scales, resizable ? 2 : 1);
    }

    WidgetEditor(Artwork& art, FloatParameter* gain, FloatParameter* tone, IntegerParameter* steps,
                 BoolParameter* on, FloatParameter* level, bool resizable = true)
        : GUIGraphics(constraints(resizable), drawsRaw | animated) {
        knobA = mallocNew<UIFilmstripKnob>(context, gain, &art.knobStrip, kKnobFrames, 0.25f);
        knobB = mallocNew<UIFilmstripKnob>(context, tone, &art.knobStrip, kKnobFrames, 0.25f);
        knobInt = mallocNew<UIFilmstripKnob>(context, steps, &art.knobStrip, kKnobFrames, 0.25f);
        toggle = mallocNew<UIImageSwitch>(context, on, &art.on, &art.off);
        slider = mallocNew<UIFilmstripSlider>(context, level, &art.sliderStrip, kSliderFrames, 0.5f, true);
        resizer = mallocNew<UIWindowResizer>(context, uint32_t(drawsRaw | animated));
        resizer->setCursorWhenDragged(MouseCursor::cornerArrows);
        resizer->setCursorWhenMouseOver(MouseCursor::cornerArrows);
        appendChild(knobA);
        appendChild(knobB);
        appendChild(knobInt);
        appendChild(toggle);
        appendChild(slider);
        appendChild(resizer);
        startListeningTree();
    }

    void reflow() override {
        knobA->setBounds(Box(10, 10, 30, 30));
        knobB->setBounds(Box(40, 10, 60, 30));
        knobInt->setBounds(Box(70, 10, 90, 30));
        toggle->setBounds(Box(100, 10, 116, 26));
        slider->setBounds(Box(10, 60, 50, 70));
        resizer->setBounds(Box(uiWidth - 20, uiHeight - 20, uiWidth, uiHeight));
    }

    void onDrawRaw(ImageRef<RGBA> map, const Box* r, size_t n) override {
        for (size_t i = 0; i < n; ++i)
            for (int32_t y = r[i].min.y; y < r[i].max.y; ++y)
                for (int32_t x = r[i].min.x; x < r[i].max.x; ++x) map.row(y)[x] = kRootColor;
    }

    // A stand-in window unless the test wants the real one.
    IWindow* createWindow(void* parent, IWindowListener* l, int32_t w, int32_t h) override {
        if (realWindow) return GUIGraphics::createWindow(parent, l, w, h);
        fakeWindow = mallocNew<FakeWindow>(l, w, h);
        return fakeWindow;
    }
    bool realWindow = false;

    // One frame as the window's threads run it.
    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }
    RGBA pixel(int32_t x, int32_t y) const { return windowBuffer().row(y + uiArea.min.y)[x + uiArea.min.x]; }

    // The pointer, in UI coordinates, moved as a person would.
    int32_t px = 0, py = 0;
    void press(int32_t x, int32_t y, MouseState ms = {}, bool isDoubleClick = false) {
        px = x;
        py = y;
        ms.leftHeld = true;
        windowListener->onMouseClick(x + uiArea.min.x, y + uiArea.min.y, MouseButton::left, isDoubleClick, ms);
    }
    void moveTo(int32_t x, int32_t y, MouseState ms = {}) {
        ms.leftHeld = true;
        windowListener->onMouseMove(x + uiArea.min.x, y + uiArea.min.y, x - px, y - py, ms);
        px = x;
        py = y;
    }
    void release(MouseState ms = {}) {
        windowListener->onMouseRelease(px + uiArea.min.x, py + uiArea.min.y, MouseButton::left, ms);
    }

    UIFilmstripKnob* knobA;
    UIFilmstripKnob* knobB;
    UIFilmstripKnob* knobInt;
    UIImageSwitch* toggle;
    UIFilmstripSlider* slider;
    UIWindowResizer* resizer;
    FakeWindow* fakeWindow = nullptr;
};

}  // namespace widgettest
