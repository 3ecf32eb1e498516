// VeltoTubeGUI: the effect's editor.
//
// The root of the editor's widget tree (a FlatBackgroundGUI over the
// compiled-in background picture) and, through GUIGraphics, the IGraphics
// object the client hands to the bindings. The constructor decodes the
// compiled-in knob strips and switch pictures, builds the font and creates
// the widgets bound to the effect's parameters, in a fixed order (drawing
// order; the last created is hit first). reflow places them for the root's
// size (see layout.h). The feed operations take meter data; the audio
// thread calls the two bar-graph ones once per non-silent chunk while it
// holds the client's editor flag.
//
// Not here: drawing (the widgets and the toolkit), the meters' own locking
// (each widget protects its state).
//
// Threads: constructor and destructor on the thread that makes and destroys
// the client's editor; reflow where the toolkit changes the root's bounds
// (openUI's thread before the window's threads exist, then the event thread,
// which also runs the frames, so no drawing worker runs during a reflow);
// the feed operations on the audio thread.
#pragma once

#include <cstdint>

#include "brumo/flatwidgets/flatbackgroundgui.h"
#include "brumo/flatwidgets/flatknob.h"
#include "brumo/flatwidgets/flatswitch.h"
#include "brumo/flatwidgets/windowresizer.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "effect/editor/layout.h"

namespace velto {

class VeltoTubeClient;

class VeltoTubeGUI : public brumo::FlatBackgroundGUI<"new-veltotubebck-demo.jpg"> {
public:
    explicit VeltoTubeGUI(VeltoTubeClient* client) noexcept;
    ~VeltoTubeGUI() override;

    void reflow() override;

    // ---- Meter feed (values, frames, sample rate) ----
    virtual void sendLEDInputFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendLEDOutputFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendPEAKFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendRMSFeedbackToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendoutputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept;
    virtual void sendinputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept;

    // The widget placed in a layout slot (null for a slot whose widget this
    // build does not create).
    brumo::UIElement* widgetAt(LayoutSlot slot) const noexcept;

    // ---- Fields ----
    VeltoTubeClient* client = nullptr;
    brumo::Font* font = nullptr;
    brumo::RGBA labelColor{10, 10, 10, 255};
    int32_t baseSize[2] = {kEditorBaseWidth, kEditorBaseHeight};
    int32_t knobFrames = 101;

    // Decoded pictures, owned; the widgets only read them.
    brumo::OwnedImage<brumo::RGBA> gainKnobStrip, toneKnobStrip, eqKnobStrip, lpGainKnobStrip, mixKnobStrip;
    brumo::OwnedImage<brumo::RGBA> switchOnPicture, switchOffPicture, exciterLimiterOffPicture;

    // Widgets, not owned (children of the root).
    brumo::UIFilmstripKnob* inputGainKnob = nullptr;
    brumo::UIFilmstripKnob* outputGainKnob = nullptr;
    brumo::UIFilmstripKnob* bassKnob = nullptr;
    brumo::UIFilmstripKnob* trebleKnob = nullptr;
    brumo::UIImageSwitch* exciterSwitch = nullptr;
    brumo::UIImageSwitch* bassSwitch = nullptr;
    brumo::UIImageSwitch* trebleSwitch = nullptr;
    brumo::UIFilmstripKnob* badtripKnob = nullptr;
    brumo::UIImageSwitch* badtripSwitch = nullptr;
    brumo::UIImageSwitch* eqSwitch = nullptr;
    brumo::UIFilmstripKnob* lowGainKnob = nullptr;
    brumo::UIFilmstripKnob* highGainKnob = nullptr;
    brumo::UIFilmstripKnob* midGainKnob = nullptr;
    brumo::UIFilmstripKnob* midFreqKnob = nullptr;
    brumo::UIImageSwitch* filterSwitch = nullptr;
    brumo::UIFilmstripKnob* lpCutoffKnob = nullptr;
    brumo::UIFilmstripKnob* lpResonanceKnob = nullptr;
    brumo::UIFilmstripKnob* lpGainKnob = nullptr;
    brumo::UIFilmstripKnob* mixKnob = nullptr;
    brumo::UIImageSwitch* limiterSwitch = nullptr;
    brumo::UIWindowResizer* resizer = nullptr;

private:
    brumo::UIFilmstripKnob* addKnob(int32_t param, brumo::OwnedImage<brumo::RGBA>* strip) noexcept;
    brumo::UIImageSwitch* addSwitch(int32_t param, brumo::OwnedImage<brumo::RGBA>* off) noexcept;
};

}  // namespace velto
