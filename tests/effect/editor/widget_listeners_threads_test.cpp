// Every widget that follows a parameter (flat, PBR, menus, labels) is in its
// parameter's listener list only between startListening and stopListening,
// never while its constructors or destructors run: a host thread automating
// the parameter meanwhile never reaches a half-built or half-destroyed
// widget (ThreadSanitizer reports a race on the virtual table otherwise, for
// the families whose registration used to sit in a base class).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/flatknob.h"
#include "brumo/flatwidgets/flatslider.h"
#include "brumo/flatwidgets/flatswitch.h"
#include "brumo/graphics/font.h"
#include "brumo/pbrwidgets/imageknob.h"
#include "brumo/pbrwidgets/knob.h"
#include "brumo/pbrwidgets/onoffswitch.h"
#include "brumo/pbrwidgets/paramhint.h"
#include "brumo/pbrwidgets/slider.h"
#include "effect/editor/adv_paramlabel.h"
#include "effect/editor/barlevellabel.h"
#include "effect/editor/downverticalpresetmenu.h"
#include "effect/editor/editor_font.h"
#include "effect/editor/fixedhorizontalmenu.h"
#include "effect/editor/horizontalfloatmenu.h"
#include "effect/editor/upverticalmenu.h"
#include "effect/main.h"

using namespace brumo;
using namespace velto;

namespace {

// What the widgets are made from: the effect's parameters, a font, pictures.
struct Kit {
    VeltoTubeClient* client = Client::create<VeltoTubeClient>();
    Font font{editorFontBytes().data, editorFontBytes().length};
    OwnedImage<RGBA> strip, on, off;
    KnobImage knobImage;
    Kit() {
        strip.size(8, 8 * 11);
        on.size(8, 8);
        off.size(8, 8);
    }
    ~Kit() { destroyAndFree(client); }
    Parameter* param(int32_t i) { return client->param(i); }
    FloatParameter* floatParam(int32_t i) { return static_cast<FloatParameter*>(param(i)); }
    IntegerParameter* intParam(int32_t i) { return static_cast<IntegerParameter*>(param(i)); }
};

struct Family {
    const char* name;
    int32_t param;
    std::function<UIElement*(UIContext*, Kit&)> make;
};

const Family kFamilies[] = {
    {"flat knob", paramInputGain,
     [](UIContext* c, Kit& p) { return mallocNew<UIFilmstripKnob>(c, p.param(paramInputGain), &p.strip, 11, 0.25f); }},
    {"flat slider", paramMix,
     [](UIContext* c, Kit& p) { return mallocNew<UIFilmstripSlider>(c, p.floatParam(paramMix), &p.strip, 11, 0.5f); }},
    {"flat switch", paramBassOn,
     [](UIContext* c, Kit& p) {
         return mallocNew<UIImageSwitch>(c, static_cast<BoolParameter*>(p.param(paramBassOn)), &p.on, &p.off);
     }},
    {"PBR knob", paramLowGain, [](UIContext* c, Kit& p) { return mallocNew<UIKnob>(c, p.param(paramLowGain)); }},
    {"PBR picture knob", paramMidGain,
     [](UIContext* c, Kit& p) { return mallocNew<UIImageKnob>(c, p.param(paramMidGain), &p.knobImage); }},
    {"PBR slider", paramLpGain, [](UIContext* c, Kit& p) { return mallocNew<UISlider>(c, p.param(paramLpGain)); }},
    {"PBR on/off switch", paramEqOn,
     [](UIContext* c, Kit& p) { return mallocNew<UIOnOffSwitch>(c, p.param(paramEqOn)); }},
    {"PBR value hint", paramLpCutoff,
     [](UIContext* c, Kit& p) { return mallocNew<UIParamHint>(c, p.param(paramLpCutoff), &p.font); }},
    {"LP mode menu", paramLpMode,
     [](UIContext* c, Kit& p) {
         return mallocNew<UIFixedHorizontalmenu>(c, &p.font, p.intParam(paramLpMode), lpModeNames, kNumLpModes);
     }},
    {"texture menu", paramTextureLevels,
     [](UIContext* c, Kit& p) {
         return mallocNew<UIhorizontalfloatmenu>(c, &p.font, p.intParam(paramTextureLevels), textureLevelNames,
                                                 kNumTextureLevels);
     }},
    {"preset menu", paramPresets,
     [](UIContext* c, Kit& p) {
         return mallocNew<UIDownVerticalpresetmenu>(c, &p.font, p.intParam(paramPresets), presetNames,
                                                    kNumPresetNames, p.client);
     }},
    {"up menu", paramPresets,
     [](UIContext* c, Kit& p) {
         return mallocNew<UIUpVerticalmenu>(c, &p.font, p.intParam(paramPresets), presetNames, kNumPresetNames,
                                            p.client);
     }},
    {"parameter label", paramOutputGain,
     [](UIContext* c, Kit& p) { return mallocNew<UIAdvParamLabel>(c, p.floatParam(paramOutputGain)); }},
    {"bar-level label", paramMix,
     [](UIContext* c, Kit& p) {
         return mallocNew<UIBarLevelLabel>(c, p.param(paramMix), &p.font, RGBA{10, 10, 10, 255});
     }},
};

// Made, the widget is not yet in the list; started (twice: idempotent), it
// is, once; stopped, it is gone again, and a widget destroyed with its parent
// while still started leaves no entry behind.
TEST(WidgetListeners, InTheListOnlyBetweenStartAndStop) {
    Kit kit;
    UIContext context(nullptr);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Parameter* p = kit.param(f.param);
        const size_t before = p->numListeners();
        auto* root = mallocNew<UIElement>(&context, 0u);
        UIElement* w = f.make(&context, kit);
        root->appendChild(w);
        EXPECT_EQ(p->numListeners(), before);
        root->startListeningTree();
        root->startListeningTree();
        EXPECT_EQ(p->numListeners(), before + 1);
        root->stopListeningTree();
        EXPECT_EQ(p->numListeners(), before);
        root->startListeningTree();
        destroyAndFree(root);
        EXPECT_EQ(p->numListeners(), before);
    }
}

// A host thread automates every parameter without pause; this thread makes
// each kind of widget, lets it follow its parameter for two of the host's
// rounds, and destroys it, alternately through an explicit stop and through
// its parent.
TEST(WidgetListeners, MadeAndDestroyedWhileTheHostAutomates) {
    Kit kit;
    UIContext context(nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::thread host([&] {
        for (uint32_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
            for (int32_t i = 0; i < kNumVeltoParams; ++i)
                kit.param(i)->setFromHost(double((k * 7 + uint32_t(i) * 3) % 11) / 10.0);
            rounds.fetch_add(1, std::memory_order_release);
        }
    });
    for (int round = 0; round < 40; ++round)
        for (const Family& f : kFamilies) {
            auto* root = mallocNew<UIElement>(&context, 0u);
            root->appendChild(f.make(&context, kit));
            root->startListeningTree();
            const long seen = rounds.load(std::memory_order_acquire);
            while (rounds.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
            if (round % 2 == 0) root->stopListeningTree();
            destroyAndFree(root);
        }
    stop = true;
    host.join();
    for (int32_t i = 0; i < kNumVeltoParams; ++i) EXPECT_EQ(kit.param(i)->numListeners(), 0u) << i;
}

}  // namespace
