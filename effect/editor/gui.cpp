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
    return brumo::SizeConstraints::scaleList(kEditorBaseWidth, kEditorBaseHeight, editorScales,
                                             kEditorScaleCount);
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

    // Creation order is drawing order and, reversed, hit order: a label
    // comes after its knob so it draws over it and is hit first; the preset
    // menu comes last so its open list lies over everything.
    inputGainKnob = addKnob(paramInputGain, &gainKnobStrip);
    outputGainKnob = addKnob(paramOutputGain, &gainKnobStrip);
    inputGainLabel = addLabel(paramInputGain, 36.0f, true);
    outputGainLabel = addLabel(paramOutputGain, 36.0f, true);
    bassKnob = addKnob(paramBassAmount, &toneKnobStrip);
    bassLabel = addLabel(paramBassAmount, 60.0f, false);
    trebleKnob = addKnob(paramTrebleAmount, &toneKnobStrip);
    trebleLabel = addLabel(paramTrebleAmount, 60.0f, false);
    exciterSwitch = addSwitch(paramExciter, &exciterLimiterOffPicture);
    bassSwitch = addSwitch(paramBassOn, &switchOffPicture);
    trebleSwitch = addSwitch(paramTrebleOn, &switchOffPicture);
    badtripKnob = addKnob(paramBadtripAmount, &toneKnobStrip);
    badtripLabel = addLabel(paramBadtripAmount, 60.0f, false);
    badtripSwitch = addSwitch(paramBadtripOn, &switchOffPicture);
    eqSwitch = addSwitch(paramEqOn, &switchOffPicture);
    lowGainKnob = addKnob(paramLowGain, &eqKnobStrip);
    highGainKnob = addKnob(paramHighGain, &eqKnobStrip);
    midGainKnob = addKnob(paramMidGain, &eqKnobStrip);
    midFreqKnob = addKnob(paramMidFrequency, &toneKnobStrip);
    lowGainLabel = addLabel(paramLowGain, 30.0f, true);
    highGainLabel = addLabel(paramHighGain, 30.0f, true);
    midGainLabel = addLabel(paramMidGain, 30.0f, true);
    midFreqLabel = addLabel(paramMidFrequency, 30.0f, false);
    filterSwitch = addSwitch(paramFilterOn, &switchOffPicture);

    lpModeMenu = brumo::mallocNew<UIFixedHorizontalmenu>(
        context, font, static_cast<brumo::IntegerParameter*>(client->param(paramLpMode)), lpModeNames,
        kNumLpModes);
    appendChild(lpModeMenu);
    lpModeMenu->textSize(30.0f);

    lpCutoffKnob = addKnob(paramLpCutoff, &toneKnobStrip);
    lpResonanceKnob = addKnob(paramLpResonance, &toneKnobStrip);
    lpGainKnob = addKnob(paramLpGain, &lpGainKnobStrip);
    lpCutoffLabel = addLabel(paramLpCutoff, 30.0f, false);
    lpResonanceLabel = addLabel(paramLpResonance, 30.0f, true);
    lpGainLabel = addLabel(paramLpGain, 30.0f, true);
    mixKnob = addKnob(paramMix, &mixKnobStrip);
    mixLabel = addLabel(paramMix, 36.0f, false);
    limiterSwitch = addSwitch(paramLimiterOn, &exciterLimiterOffPicture);

    inputBargraph = brumo::mallocNew<UIBargraph>(context, 2, -119.0f, 6.0f);
    appendChild(inputBargraph);
    outputBargraph = brumo::mallocNew<UIBargraph>(context, 2, -119.0f, 12.0f);
    appendChild(outputBargraph);

    // Created but never placed (no box) and never fed: see the header.
    levelDisplay = addLevelDisplay(RGBA{47, 117, 170, 55});
    peakLevelDisplay = addLevelDisplay(RGBA{47, 117, 170, 255});
    rmsLevelDisplay = addLevelDisplay(RGBA{165, 35, 35, 255});
    ledInput =
        brumo::mallocNew<UILedInputDisplay>(context, brumo::drawsRaw | brumo::drawsPBR | brumo::animated);
    ledInput->color = RGBA{47, 117, 170, 55};
    appendChild(ledInput);
    ledOutput =
        brumo::mallocNew<UILedOutputDisplay>(context, brumo::drawsRaw | brumo::drawsPBR | brumo::animated);
    ledOutput->color = RGBA{47, 117, 170, 55};
    appendChild(ledOutput);

    textureMenu = brumo::mallocNew<UIhorizontalfloatmenu>(
        context, font, static_cast<brumo::IntegerParameter*>(client->param(paramTextureLevels)),
        textureLevelNames, kNumTextureLevels);
    appendChild(textureMenu);
    textureMenu->textSize(18.0f);

    resizer = brumo::mallocNew<brumo::UIWindowResizer>(context, brumo::drawsRaw | brumo::animated);
    resizer->setCursorWhenMouseOver(brumo::MouseCursor::cornerArrows);
    resizer->setCursorWhenDragged(brumo::MouseCursor::cornerArrows);
    resizer->normalColor = RGBA{250, 250, 250, 96};
    resizer->hoverColor = RGBA{70, 70, 70, 96};
    appendChild(resizer);

    presetMenu = brumo::mallocNew<UIDownVerticalpresetmenu>(
        context, font, static_cast<brumo::IntegerParameter*>(client->param(paramPresets)), presetNames,
        kNumPresetNames, client);
    appendChild(presetMenu);
    presetMenu->textSize(18.0f);

    // Only now, with every widget complete, may the audio thread reach them.
    startListeningTree();
}

VeltoTubeGUI::~VeltoTubeGUI() {
    // Before anything of the editor goes: no parameter change reaches a
    // widget from here on (the labels draw with the font).
    stopListeningTree();
    if (font != nullptr) brumo::destroyAndFree(font);
    font = nullptr;
    // The widgets (children) are destroyed by the root after this body; the
    // pictures they read are fields and outlive them.
}

brumo::UIFilmstripKnob* VeltoTubeGUI::addKnob(int32_t index, OwnedImage<RGBA>* strip) noexcept {
    auto* knob =
        brumo::mallocNew<brumo::UIFilmstripKnob>(context, client->param(index), strip, knobFrames, 0.25f);
    appendChild(knob);
    return knob;
}

brumo::UIImageSwitch* VeltoTubeGUI::addSwitch(int32_t index, OwnedImage<RGBA>* off) noexcept {
    auto* sw = brumo::mallocNew<brumo::UIImageSwitch>(
        context, static_cast<brumo::BoolParameter*>(client->param(index)), &switchOnPicture, off);
    appendChild(sw);
    return sw;
}

UIAdvParamLabel* VeltoTubeGUI::addLabel(int32_t index, float size, bool decimals) noexcept {
    auto* label =
        brumo::mallocNew<UIAdvParamLabel>(context, static_cast<brumo::FloatParameter*>(client->param(index)));
    appendChild(label);
    label->font(font);
    label->textSize(size);
    label->showDecimals(decimals);
    label->color(labelColor);
    return label;
}

UILevelDisplay* VeltoTubeGUI::addLevelDisplay(RGBA color) noexcept {
    auto* display =
        brumo::mallocNew<UILevelDisplay>(context, brumo::drawsRaw | brumo::drawsPBR | brumo::animated);
    display->color = color;
    display->secondColor = color;
    appendChild(display);
    return display;
}

brumo::UIElement* VeltoTubeGUI::widgetAt(LayoutSlot slot) const noexcept {
    switch (slot) {
        case LayoutSlot::presetMenu:
            return presetMenu;
        case LayoutSlot::trebleKnob:
            return trebleKnob;
        case LayoutSlot::trebleLabel:
            return trebleLabel;
        case LayoutSlot::trebleSwitch:
            return trebleSwitch;
        case LayoutSlot::bassKnob:
            return bassKnob;
        case LayoutSlot::bassLabel:
            return bassLabel;
        case LayoutSlot::bassSwitch:
            return bassSwitch;
        case LayoutSlot::badtripKnob:
            return badtripKnob;
        case LayoutSlot::badtripLabel:
            return badtripLabel;
        case LayoutSlot::badtripSwitch:
            return badtripSwitch;
        case LayoutSlot::eqSwitch:
            return eqSwitch;
        case LayoutSlot::lowGainKnob:
            return lowGainKnob;
        case LayoutSlot::highGainKnob:
            return highGainKnob;
        case LayoutSlot::midGainKnob:
            return midGainKnob;
        case LayoutSlot::midFreqKnob:
            return midFreqKnob;
        case LayoutSlot::lowGainLabel:
            return lowGainLabel;
        case LayoutSlot::highGainLabel:
            return highGainLabel;
        case LayoutSlot::midGainLabel:
            return midGainLabel;
        case LayoutSlot::midFreqLabel:
            return midFreqLabel;
        case LayoutSlot::filterSwitch:
            return filterSwitch;
        case LayoutSlot::lpModeMenu:
            return lpModeMenu;
        case LayoutSlot::lpCutoffLabel:
            return lpCutoffLabel;
        case LayoutSlot::lpResonanceLabel:
            return lpResonanceLabel;
        case LayoutSlot::lpGainLabel:
            return lpGainLabel;
        case LayoutSlot::lpCutoffKnob:
            return lpCutoffKnob;
        case LayoutSlot::lpResonanceKnob:
            return lpResonanceKnob;
        case LayoutSlot::lpGainKnob:
            return lpGainKnob;
        case LayoutSlot::inputGainKnob:
            return inputGainKnob;
        case LayoutSlot::inputGainLabel:
            return inputGainLabel;
        case LayoutSlot::outputGainKnob:
            return outputGainKnob;
        case LayoutSlot::outputGainLabel:
            return outputGainLabel;
        case LayoutSlot::mixKnob:
            return mixKnob;
        case LayoutSlot::mixLabel:
            return mixLabel;
        case LayoutSlot::exciterSwitch:
            return exciterSwitch;
        case LayoutSlot::limiterSwitch:
            return limiterSwitch;
        case LayoutSlot::textureMenu:
            return textureMenu;
        case LayoutSlot::inputBargraph:
            return inputBargraph;
        case LayoutSlot::outputBargraph:
            return outputBargraph;
        case LayoutSlot::count:
            break;
    }
    return nullptr;
}

void VeltoTubeGUI::reflow() {
    const float scale = layoutScale(bounds.width());
    for (int32_t i = 0; i < kLayoutSlots; ++i) {
        const auto slot = static_cast<LayoutSlot>(i);
        brumo::UIElement* w = widgetAt(slot);
        w->setBounds(scaledBox(baseLayoutBox(slot), scale));
        // Text follows the scale unrounded, set again on every reflow.
        if (auto* label = dynamic_cast<UIAdvParamLabel*>(w)) {
            label->textSize(32.0f * scale);
            label->letterSpacing(2.0f * scale);
        } else if (w == lpModeMenu) {
            lpModeMenu->textSize(24.0f * scale);
            lpModeMenu->letterSpacing(1.0f * scale);
        } else if (w == textureMenu) {
            textureMenu->textSize(24.0f * scale);
            textureMenu->letterSpacing(2.0f * scale);
        } else if (w == presetMenu) {
            presetMenu->textSize(20.0f * scale);
            presetMenu->letterSpacing(2.0f * scale);
        }
    }
    resizer->setBounds(resizerBox(bounds.width(), bounds.height()));
    // The level displays and lamps keep their empty boxes.
}

// Audio thread (the two bar-graph feeds, once per non-silent chunk); the
// other five have no caller in the plug-in.
void VeltoTubeGUI::sendLEDInputFeedbackToUI(float* values, int frames, float) noexcept {
    if (frames > 0) ledInput->feedSamples(values, frames);
}
void VeltoTubeGUI::sendLEDOutputFeedbackToUI(float* values, int frames, float) noexcept {
    if (frames > 0) ledOutput->feedSamples(values, frames);
}
void VeltoTubeGUI::sendFeedbackToUI(float* values, int frames, float sampleRate) noexcept {
    levelDisplay->sendFeedbackToUI(values, frames, sampleRate);
}
void VeltoTubeGUI::sendPEAKFeedbackToUI(float* values, int frames, float sampleRate) noexcept {
    peakLevelDisplay->sendLinearFeedbackToUI(values, frames, sampleRate);
}
void VeltoTubeGUI::sendRMSFeedbackToUI(float* values, int frames, float sampleRate) noexcept {
    rmsLevelDisplay->sendLinearFeedbackToUI(values, frames, sampleRate);
}
void VeltoTubeGUI::sendoutputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept {
    outputBargraph->sendLinearValueToUI(values, frames, sampleRate);
}
void VeltoTubeGUI::sendinputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept {
    inputBargraph->sendLinearValueToUI(values, frames, sampleRate);
}

}  // namespace velto
