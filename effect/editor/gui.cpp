#include "effect/editor/gui.h"

#include <cstdio>
#include <cstdlib>

#include "brumo/core/nogc.h"
#include "brumo/core/thread.h"
#include "brumo/flatwidgets/picture.h"
#include "effect/editor/editor_font.h"
#include "effect/main.h"

namespace velto {

using brumo::Box;
using brumo::OwnedImage;
using brumo::RGBA;

namespace {

brumo::SizeConstraints editorConstraints() noexcept {
    return brumo::SizeConstraints::scaleList(kEditorBaseWidth, kEditorBaseHeight, editorScales, kEditorScaleCount);
}

// The artwork is compiled in: a picture that does not decode is a broken
// build, not a condition to recover from.
template <int32_t count>
void decodeAllOrDie(const char* const (&names)[count], OwnedImage<RGBA>* const (&outs)[count],
                    brumo::ThreadPool& pool) noexcept {
    brumo::EmbeddedFile files[count];
    for (int32_t i = 0; i < count; ++i) files[i] = brumo::getEmbeddedFile(names[i]);
    const int32_t failed = brumo::decodeWidgetPictures(files, outs, count, pool);
    if (failed >= 0) {
        std::fprintf(stderr, "velto editor: compiled-in picture %s does not decode\n", names[failed]);
        std::abort();
    }
}

brumo::Font* buildFont() noexcept {
    const FontBytes bytes = editorFontBytes();
    return brumo::mallocNew<brumo::Font>(bytes.data, bytes.length);
}

}  // namespace

VeltoTubeGUI::VeltoTubeGUI(VeltoTubeClient* c) noexcept : FlatBackgroundGUI(editorConstraints()), client(c) {
    setUpdateMargin(0);
    font = buildFont();

    // Decoded side by side on the editor's workers.
    static const char* const pictureNames[] = {
        "gainKnobStrip.png",   "toneKnobStrip.png",   "eqKnobStrip.png",     "lpGainKnobStrip.png",
        "mixKnobStrip.png",    "switchOnPicture.png", "switchOffPicture.png", "exciterLimiterOffPicture.png"};
    OwnedImage<RGBA>* const pictures[] = {&gainKnobStrip,  &toneKnobStrip,   &eqKnobStrip,      &lpGainKnobStrip,
                                          &mixKnobStrip,   &switchOnPicture, &switchOffPicture, &exciterLimiterOffPicture};
    decodeAllOrDie(pictureNames, pictures, *threadPool);

    // Creation order is drawing order; a label comes after its knob so it
    // draws over it and is hit first.
    inputGainKnob = addKnob(paramInputGain, &gainKnobStrip);
    outputGainKnob = addKnob(paramOutputGain, &gainKnobStrip);
    bassKnob = addKnob(paramBassAmount, &toneKnobStrip);
    trebleKnob = addKnob(paramTrebleAmount, &toneKnobStrip);
    exciterSwitch = addSwitch(paramExciter, &exciterLimiterOffPicture);
    bassSwitch = addSwitch(paramBassOn, &switchOffPicture);
    trebleSwitch = addSwitch(paramTrebleOn, &switchOffPicture);
    badtripKnob = addKnob(paramBadtripAmount, &toneKnobStrip);
    badtripSwitch = addSwitch(paramBadtripOn, &switchOffPicture);
    eqSwitch = addSwitch(paramEqOn, &switchOffPicture);
    lowGainKnob = addKnob(paramLowGain, &eqKnobStrip);
    highGainKnob = addKnob(paramHighGain, &eqKnobStrip);
    midGainKnob = addKnob(paramMidGain, &eqKnobStrip);
    midFreqKnob = addKnob(paramMidFrequency, &toneKnobStrip);
    filterSwitch = addSwitch(paramFilterOn, &switchOffPicture);
    lpCutoffKnob = addKnob(paramLpCutoff, &toneKnobStrip);
    lpResonanceKnob = addKnob(paramLpResonance, &toneKnobStrip);
    lpGainKnob = addKnob(paramLpGain, &lpGainKnobStrip);
    mixKnob = addKnob(paramMix, &mixKnobStrip);
    limiterSwitch = addSwitch(paramLimiterOn, &exciterLimiterOffPicture);

    resizer = brumo::mallocNew<brumo::UIWindowResizer>(context, brumo::drawsRaw | brumo::animated);
    resizer->setCursorWhenMouseOver(brumo::MouseCursor::cornerArrows);
    resizer->setCursorWhenDragged(brumo::MouseCursor::cornerArrows);
    resizer->normalColor = RGBA{250, 250, 250, 96};
    resizer->hoverColor = RGBA{70, 70, 70, 96};
    appendChild(resizer);
}

VeltoTubeGUI::~VeltoTubeGUI() {
    if (font != nullptr) brumo::destroyAndFree(font);
    font = nullptr;
    // The widgets (children) are destroyed by the root after this body; the
    // pictures they read are fields and outlive them.
}

brumo::UIFilmstripKnob* VeltoTubeGUI::addKnob(int32_t index, OwnedImage<RGBA>* strip) noexcept {
    auto* knob = brumo::mallocNew<brumo::UIFilmstripKnob>(context, client->param(index), strip, knobFrames, 0.25f);
    appendChild(knob);
    return knob;
}

brumo::UIImageSwitch* VeltoTubeGUI::addSwitch(int32_t index, OwnedImage<RGBA>* off) noexcept {
    auto* sw = brumo::mallocNew<brumo::UIImageSwitch>(
        context, static_cast<brumo::BoolParameter*>(client->param(index)), &switchOnPicture, off);
    appendChild(sw);
    return sw;
}

brumo::UIElement* VeltoTubeGUI::widgetAt(LayoutSlot slot) const noexcept {
    switch (slot) {
        case LayoutSlot::trebleKnob: return trebleKnob;
        case LayoutSlot::trebleSwitch: return trebleSwitch;
        case LayoutSlot::bassKnob: return bassKnob;
        case LayoutSlot::bassSwitch: return bassSwitch;
        case LayoutSlot::badtripKnob: return badtripKnob;
        case LayoutSlot::badtripSwitch: return badtripSwitch;
        case LayoutSlot::eqSwitch: return eqSwitch;
        case LayoutSlot::lowGainKnob: return lowGainKnob;
        case LayoutSlot::highGainKnob: return highGainKnob;
        case LayoutSlot::midGainKnob: return midGainKnob;
        case LayoutSlot::midFreqKnob: return midFreqKnob;
        case LayoutSlot::filterSwitch: return filterSwitch;
        case LayoutSlot::lpCutoffKnob: return lpCutoffKnob;
        case LayoutSlot::lpResonanceKnob: return lpResonanceKnob;
        case LayoutSlot::lpGainKnob: return lpGainKnob;
        case LayoutSlot::inputGainKnob: return inputGainKnob;
        case LayoutSlot::outputGainKnob: return outputGainKnob;
        case LayoutSlot::mixKnob: return mixKnob;
        case LayoutSlot::exciterSwitch: return exciterSwitch;
        case LayoutSlot::limiterSwitch: return limiterSwitch;
        default: return nullptr;
    }
}

void VeltoTubeGUI::reflow() {
    const float scale = layoutScale(bounds.width());
    for (int32_t i = 0; i < kLayoutSlots; ++i) {
        const auto slot = static_cast<LayoutSlot>(i);
        if (brumo::UIElement* w = widgetAt(slot)) w->setBounds(scaledBox(baseLayoutBox(slot), scale));
    }
    resizer->setBounds(resizerBox(bounds.width(), bounds.height()));
}

// The lamps, level displays and bar graphs are not part of this build yet:
// the feed has nowhere to go.
void VeltoTubeGUI::sendLEDInputFeedbackToUI(float*, int, float) noexcept {}
void VeltoTubeGUI::sendLEDOutputFeedbackToUI(float*, int, float) noexcept {}
void VeltoTubeGUI::sendFeedbackToUI(float*, int, float) noexcept {}
void VeltoTubeGUI::sendPEAKFeedbackToUI(float*, int, float) noexcept {}
void VeltoTubeGUI::sendRMSFeedbackToUI(float*, int, float) noexcept {}
void VeltoTubeGUI::sendoutputBargraphLinearValueToUI(float*, int, float) noexcept {}
void VeltoTubeGUI::sendinputBargraphLinearValueToUI(float*, int, float) noexcept {}

}  // namespace velto
