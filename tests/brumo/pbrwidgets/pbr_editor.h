// A small editor holding one of each PBR control, drawn through the
// toolkit's headless frame with its lit compositor. The root paints the flat
// PBR panel (pbr_panel.h). A host command records the edit calls as text, in
// order.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/client/params_fixture.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/pngout.h"
#include "brumo/gui/graphics.h"
#include "brumo/pbrwidgets/imageknob.h"
#include "brumo/pbrwidgets/knob.h"
#include "brumo/pbrwidgets/onoffswitch.h"
#include "brumo/pbrwidgets/slider.h"
#include "vimora/memory.h"
#include "pbr_panel.h"

namespace pbrtest {

using namespace brumo;

// Records the host calls.
struct Host : IHostCommand {
    std::vector<std::string> calls;
    void beginParamEdit(int32_t i) override { calls.push_back("begin " + std::to_string(i)); }
    void paramAutomate(int32_t i, float n) override {
        char text[64];
        snprintf(text, sizeof text, "automate %d %.4f", i, double(n));
        calls.push_back(text);
    }
    void endParamEdit(int32_t i) override { calls.push_back("end " + std::to_string(i)); }
    bool requestResize(int32_t, int32_t) override { return false; }
    bool notifyResized() override { return true; }
    DAW getDAW() override { return dawUnknown; }
    PluginFormat getPluginFormat() override { return PluginFormat::lv2; }
};

// Stands in for the X11 window.
struct FakeWindow : IWindow {
    FakeWindow(IWindowListener* l, int32_t w, int32_t h) { l->onResized(w, h); }
    void waitEventAndDispatch() override {}
    bool terminated() override { return false; }
    uint32_t getTimeMs() override { return 0; }
    void* systemHandle() override { return this; }
    bool requestResize(int32_t, int32_t, bool) override { return false; }
};

// A valid one-layer picture of `type`, width x height pixels of
// `bytesPerPixel` bytes each, all zero, on the C heap as a decoder hands one.
inline vimora::Image zeroedPicture(int type, int32_t width, int32_t height, int32_t bytesPerPixel) {
    vimora::Image im;
    im.width = width;
    im.height = height;
    im.pitch = width * bytesPerPixel;
    im.layerCount = 1;
    im.allocation = static_cast<uint8_t*>(vimora::allocateMemory(size_t(im.pitch) * size_t(height)));
    if (im.allocation != nullptr) memset(im.allocation, 0, size_t(im.pitch) * size_t(height));
    im.data = im.allocation;
    im.type = type;
    im.error = nullptr;
    return im;
}

// A picture knob's three 16-bit premultiplied tiles of kTile x kTile: inside
// radius 16 opaque, red above the middle row and blue below (diffuse),
// depth 50000, green material; from 16 to 19 half covered: colour (32768,
// 0, 0), depth 20000, material (0, 32768, 0); beyond, nothing.
constexpr int32_t kTile = 40;
inline void makeKnobPicture(KnobImage& k) {
    vimora::Image im = zeroedPicture(vimora::rgbap16, 3 * kTile, kTile, 8);
    for (int32_t y = 0; y < kTile; ++y) {
        RGBA16* row = reinterpret_cast<RGBA16*>(im.data + y * im.pitch);
        for (int32_t x = 0; x < kTile; ++x) {
            const float dx = float(x) - 19.5f, dy = float(y) - 19.5f, d = std::sqrt(dx * dx + dy * dy);
            if (d < 16.0f) {
                row[x] = y < kTile / 2 ? RGBA16{65535, 0, 0, 65535} : RGBA16{0, 0, 65535, 65535};
                row[kTile + x] = RGBA16{0, 50000, 0, 65535};
                row[2 * kTile + x] = RGBA16{0, 65535, 0, 65535};
            } else if (d < 19.0f) {
                row[x] = RGBA16{32768, 0, 0, 32768};
                row[kTile + x] = RGBA16{0, 20000, 0, 32768};
                row[2 * kTile + x] = RGBA16{0, 32768, 0, 32768};
            }
        }
    }
    k.adopt(1, im);
}

// Layout at 240 x 140:
//   knob 10,10 60 x 60   slider 90,10 30 x 100   switch 140,10 40 x 30
//   picture knob 130,60 40 x 40
class PBREditor : public GUIGraphics {
public:
    static constexpr int32_t kWidth = 240, kHeight = 140;

    PBREditor(FloatParameter* gain, FloatParameter* level, BoolParameter* on, FloatParameter* tone,
              KnobImage* picture)
        : GUIGraphics(oneScale(kWidth, kHeight), drawsPBR | animated) {
        knob = mallocNew<UIKnob>(context, gain);
        slider = mallocNew<UISlider>(context, level);
        toggle = mallocNew<UIOnOffSwitch>(context, on);
        imageKnob = mallocNew<UIImageKnob>(context, tone, picture);
        appendChild(knob);
        appendChild(slider);
        appendChild(toggle);
        appendChild(imageKnob);
        startListeningTree();
    }

    void reflow() override {
        knob->setBounds(Box(10, 10, 70, 70));
        slider->setBounds(Box(90, 10, 120, 110));
        toggle->setBounds(Box(140, 10, 180, 40));
        imageKnob->setBounds(Box(130, 60, 170, 100));
    }

    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, const Box* r,
                   size_t n) override {
        paintPanel(diffuse, depth, material, r, n);
    }

    IWindow* createWindow(void*, IWindowListener* l, int32_t w, int32_t h) override {
        return mallocNew<FakeWindow>(l, w, h);
    }

    // One frame as the window's threads run it.
    void frame() {
        recomputeDirtyAreas();
        doDraw(WindowPixelFormat::RGBA8);
    }
    // Level 0 of the maps, UI coordinates.
    RGBA diffuse(int32_t x, int32_t y) { return diffuseMipmap->level(0).toRef().row(y)[x]; }
    uint16_t depth(int32_t x, int32_t y) { return depthMipmap->level(0).toRef().row(y)[x].l; }
    RGBA material(int32_t x, int32_t y) { return materialMipmap->level(0).toRef().row(y)[x]; }

    // The pointer, in UI coordinates, moved as a person would.
    int32_t px = 0, py = 0;
    void press(int32_t x, int32_t y, MouseState ms = {}, bool isDoubleClick = false) {
        hover(x, y);
        ms.leftHeld = true;
        windowListener->onMouseClick(x + uiArea.min.x, y + uiArea.min.y, MouseButton::left, isDoubleClick,
                                     ms);
    }
    void hover(int32_t x, int32_t y) {
        windowListener->onMouseMove(x + uiArea.min.x, y + uiArea.min.y, x - px, y - py, MouseState{});
        px = x;
        py = y;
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
    bool wheel(int32_t x, int32_t y, int32_t dy) {
        return windowListener->onMouseWheel(x + uiArea.min.x, y + uiArea.min.y, 0, dy, MouseState{});
    }

    UIKnob* knob;
    UISlider* slider;
    UIOnOffSwitch* toggle;
    UIImageKnob* imageKnob;
};

}  // namespace pbrtest

#include <gtest/gtest.h>

namespace pbrtest {

// The editor with its parameters, a frame drawn, the host's calls cleared.
class PBRWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        client = Client::create<paramtest::BareClient>();
        client->setHostCommand(&host);
        for (Parameter* p : std::initializer_list<Parameter*>{&gain, &level, &on, &steps, &tone})
            p->setClient(client);
        makeKnobPicture(picture);
        editor = mallocNew<PBREditor>(&gain, &level, &on, &tone, &picture);
        editor->doResize(PBREditor::kWidth, PBREditor::kHeight);
        editor->frame();
        host.calls.clear();
    }
    void TearDown() override { teardown(); }
    void teardown() {
        if (editor) destroyAndFree(editor);
        editor = nullptr;
        if (client) destroyAndFree(client);
        client = nullptr;
    }
    // Adds a widget to the editor at `b` (destroyed with the editor).
    template <class W>
    W* add(W* w, Box b) {
        editor->appendChild(w);
        w->startListening();
        w->setBounds(b);
        return w;
    }

    Host host;
    paramtest::BareClient* client = nullptr;
    LinearFloatParameter gain{0, "Gain", "", 0.0, 1.0, 0.5};
    LinearFloatParameter level{1, "Level", "", 0.0, 1.0, 0.3};
    BoolParameter on{2, "On", false};
    IntegerParameter steps{3, "Steps", "", 0, 4, 2};
    LinearFloatParameter tone{4, "Tone", "", 0.0, 1.0, 0.5};
    KnobImage picture;  // outlives the editor
    PBREditor* editor = nullptr;
};

}  // namespace pbrtest
