// VeltoTubeGUI: the effect's editor.
//
// The root of the editor's widget tree (a FlatBackgroundGUI over the
// compiled-in background picture) and, through GUIGraphics, the IGraphics
// object the client hands to the bindings. The constructor takes the knob
// strips, switch pictures and font, which every editor of the process
// shares (decoded by the first that needs them, on the workers while it
// creates its widgets; freed when the last holder closes), and creates the
// widgets bound to the effect's parameters, in a fixed order (drawing
// order; the last created is hit first). Closing gives the artwork back and
// opening takes it again, at the same addresses. reflow places them for the root's
// size (see layout.h). The feed operations take meter data; the audio
// thread calls the two bar-graph ones once per non-silent chunk while it
// holds the client's editor flag.
//
// Not here: drawing (the widgets and the toolkit), the meters' own locking
// (each widget protects its state).
//
// Three level displays and two clip lamps are created but given no box:
// they never draw and never take input, and their feed operations have no
// caller.
//
// Threads: constructor and destructor on the thread that makes and destroys
// the client's editor; reflow where the toolkit changes the root's bounds
// (openUI's thread before the window's threads exist, then the event thread,
// which also runs the frames, so no drawing worker runs during a reflow;
// other threads that queue a widget's box read it whole, see element.h);
// the feed operations on the audio thread: they only forward, and each
// widget keeps its own state (try-locked FIFOs, atomics), so the feed
// neither waits nor allocates once the widgets' buffers hold a 512-frame
// chunk.
#pragma once

#include <cstdint>

#include "brumo/flatwidgets/flatbackgroundgui.h"
#include "brumo/flatwidgets/flatknob.h"
#include "brumo/flatwidgets/flatswitch.h"
#include "brumo/flatwidgets/windowresizer.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "effect/editor/adv_paramlabel.h"
#include "effect/editor/bargraph.h"
#include "effect/editor/downverticalpresetmenu.h"
#include "effect/editor/fixedhorizontalmenu.h"
#include "effect/editor/horizontalfloatmenu.h"
#include "effect/editor/layout.h"
#include "effect/editor/ledinputdisplay.h"
#include "effect/editor/ledoutputdisplay.h"
#include "effect/editor/leveldisplay.h"

namespace velto {

class VeltoTubeClient;

class VeltoTubeGUI : public brumo::FlatBackgroundGUI<"new-veltotubebck-demo.jpg"> {
public:
    explicit VeltoTubeGUI(VeltoTubeClient* client) noexcept;
    ~VeltoTubeGUI() override;

    void reflow() override;
    void acquireArtwork() noexcept override;
    void releaseArtwork() noexcept override;

    // ---- Meter feed (values, frames, sample rate) ----
    virtual void sendLEDInputFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendLEDOutputFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendPEAKFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendRMSFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendoutputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendinputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept;

    // The widget placed in a layout slot.
    brumo::UIElement* widgetAt(LayoutSlot slot) const noexcept;

    // The editor's widgets in creation order (drawing order); what
    // `children` holds after the constructor.
    static constexpr int32_t kNumWidgets = 44;

    // ---- Fields ----
    VeltoTubeClient* client = nullptr;
    brumo::Font* font = nullptr;  // shared; its address stays while the process lives
    brumo::RGBA labelColor{10, 10, 10, 255};
    int32_t baseSize[2] = {kEditorBaseWidth, kEditorBaseHeight};
    int32_t knobFrames = 101;

    // Decoded pictures, shared (see brumo/flatwidgets/picture.h): empty
    // while no editor of the process is open; the widgets only read them.
    static constexpr int32_t kNumPictures = 8;
    brumo::SharedPicture* sharedPictures[kNumPictures] = {};
    brumo::OwnedImage<brumo::RGBA>&gainKnobStrip, &toneKnobStrip, &eqKnobStrip, &lpGainKnobStrip, &mixKnobStrip;
    brumo::OwnedImage<brumo::RGBA>&switchOnPicture, &switchOffPicture, &exciterLimiterOffPicture;

    // Widgets, not owned (children of the root), in creation order.
    brumo::UIFilmstripKnob* inputGainKnob = nullptr;
    brumo::UIFilmstripKnob* outputGainKnob = nullptr;
    UIAdvParamLabel* inputGainLabel = nullptr;
    UIAdvParamLabel* outputGainLabel = nullptr;
    brumo::UIFilmstripKnob* bassKnob = nullptr;
    UIAdvParamLabel* bassLabel = nullptr;
    brumo::UIFilmstripKnob* trebleKnob = nullptr;
    UIAdvParamLabel* trebleLabel = nullptr;
    brumo::UIImageSwitch* exciterSwitch = nullptr;
    brumo::UIImageSwitch* bassSwitch = nullptr;
    brumo::UIImageSwitch* trebleSwitch = nullptr;
    brumo::UIFilmstripKnob* badtripKnob = nullptr;
    UIAdvParamLabel* badtripLabel = nullptr;
    brumo::UIImageSwitch* badtripSwitch = nullptr;
    brumo::UIImageSwitch* eqSwitch = nullptr;
    brumo::UIFilmstripKnob* lowGainKnob = nullptr;
    brumo::UIFilmstripKnob* highGainKnob = nullptr;
    brumo::UIFilmstripKnob* midGainKnob = nullptr;
    brumo::UIFilmstripKnob* midFreqKnob = nullptr;
    UIAdvParamLabel* lowGainLabel = nullptr;
    UIAdvParamLabel* highGainLabel = nullptr;
    UIAdvParamLabel* midGainLabel = nullptr;
    UIAdvParamLabel* midFreqLabel = nullptr;
    brumo::UIImageSwitch* filterSwitch = nullptr;
    UIFixedHorizontalmenu* lpModeMenu = nullptr;
    brumo::UIFilmstripKnob* lpCutoffKnob = nullptr;
    brumo::UIFilmstripKnob* lpResonanceKnob = nullptr;
    brumo::UIFilmstripKnob* lpGainKnob = nullptr;
    UIAdvParamLabel* lpCutoffLabel = nullptr;
    UIAdvParamLabel* lpResonanceLabel = nullptr;
    UIAdvParamLabel* lpGainLabel = nullptr;
    brumo::UIFilmstripKnob* mixKnob = nullptr;
    UIAdvParamLabel* mixLabel = nullptr;
    brumo::UIImageSwitch* limiterSwitch = nullptr;
    UIBargraph* inputBargraph = nullptr;
    UIBargraph* outputBargraph = nullptr;
    UILevelDisplay* levelDisplay = nullptr;      // fed by sendFeedbackToUI
    UILevelDisplay* peakLevelDisplay = nullptr;  // fed by sendPEAKFeedbackToUI
    UILevelDisplay* rmsLevelDisplay = nullptr;   // fed by sendRMSFeedbackToUI
    UILedInputDisplay* ledInput = nullptr;
    UILedOutputDisplay* ledOutput = nullptr;
    UIhorizontalfloatmenu* textureMenu = nullptr;
    brumo::UIWindowResizer* resizer = nullptr;
    UIDownVerticalpresetmenu* presetMenu = nullptr;

private:
    bool _fontHeld = false;
    bool _picturesHeld = false;

    brumo::UIFilmstripKnob* addKnob(int32_t param, brumo::OwnedImage<brumo::RGBA>* strip) noexcept;
    brumo::UIImageSwitch* addSwitch(int32_t param, brumo::OwnedImage<brumo::RGBA>* off) noexcept;
    UIAdvParamLabel* addLabel(int32_t param, float textSize, bool decimals) noexcept;
    UILevelDisplay* addLevelDisplay(brumo::RGBA color) noexcept;
};

}  // namespace velto
