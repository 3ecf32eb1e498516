/*
 * Builds the editor and manages the artwork it shares with every other editor in the process. The
 * constructor looks up eight compiled-in pictures by name, takes a reference-counted font, starts
 * decoding the pictures on the thread pool and creates the widgets. It then waits for the
 * decoding, and only after that lets parameter changes reach the tree. acquireArtwork and
 * releaseArtwork take and give back the pictures and font around closing and opening, and two
 * flags keep each held at most once per editor. reflow sizes every layout slot from the root's
 * width, and the feed methods forward meter data to their widgets.
 */
#include "effect/editor/gui.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "brumo/core/nogc.h"
#include "brumo/core/sync.h"
#include "brumo/core/thread.h"
#include "brumo/flatwidgets/picture.h"
#include "effect/editor/editor_font.h"
#include "effect/main.h"

namespace velto {

using brumo::Box;
using brumo::OwnedImage;
using brumo::RGBA;

namespace {

// The allowed window sizes come from the base size and the editorScales list of kEditorScaleCount
// entries; the base class receives them before any widget exists.
brumo::SizeConstraints editorConstraints() noexcept {
    return brumo::SizeConstraints::scaleList(kEditorBaseWidth, kEditorBaseHeight, editorScales,
                                             kEditorScaleCount);
}

// Indexed by the same numbers the constructor passes to picture() for the eight reference fields
// and that finishOrDie reports, so reordering this list swaps artwork between widgets.
const char* const kPictureNames[VeltoTubeGUI::kNumPictures] = {
    "gainKnobStrip.png",   "toneKnobStrip.png",   "eqKnobStrip.png",      "lpGainKnobStrip.png",
    "mixKnobStrip.png",    "switchOnPicture.png", "switchOffPicture.png", "exciterLimiterOffPicture.png"};

// The artwork is compiled in: a picture that is missing or does not decode
// is a broken build, not a condition to recover from.
brumo::SharedPicture* pictureEntry(int32_t index) noexcept {
    // The name is passed both as the entry's name and to find the embedded file; a null entry
    // means there was no room, and the editor aborts instead of leaving widgets with no image to
    // point at.
    brumo::SharedPicture* p = brumo::sharedPicture(kPictureNames[index], brumo::getEmbeddedFile(kPictureNames[index]));
    if (p == nullptr) {
        std::fprintf(stderr, "velto editor: no room for picture %s\n", kPictureNames[index]);
        std::abort();
    }
    return p;
}
// The reference fields bind to the entry's image before it is decoded; until finishOrDie returns,
// only its address is used.
OwnedImage<RGBA>& picture(int32_t index) noexcept { return pictureEntry(index)->image; }

void finishOrDie(brumo::PictureAcquisition& a, brumo::SharedPicture* const* list) noexcept {
    // A result of 0 or more is the index of a picture that failed, used to name it in the message;
    // a negative result means all kNumPictures decoded.
    const int32_t failed = brumo::finishAcquiringPictures(a, list, VeltoTubeGUI::kNumPictures);
    if (failed >= 0) {
        std::fprintf(stderr, "velto editor: compiled-in picture %s does not decode\n", kPictureNames[failed]);
        std::abort();
    }
}

// The font every editor of the process draws with: built by the first
// holder, destroyed (glyph cache and all) by the last, always in the same
// storage, so that the widgets' pointers to it stay valid across closing
// and opening.
brumo::UncheckedMutex gFontMutex;
// Raw aligned storage lets the font be built and destroyed again and again at one fixed address,
// which the editors' font pointers and the labels rely on; nothing destroys it at process exit
// except the count reaching zero.
alignas(brumo::Font) unsigned char gFontStorage[sizeof(brumo::Font)];
int32_t gFontUsers = 0;  // guarded by gFontMutex

brumo::Font* acquireFont() noexcept {
    // This runs before every lock because either function may be the first to touch the mutex.
    gFontMutex.lazyThreadSafeInitialization();
    brumo::MutexLock lock(gFontMutex);
    auto* font = reinterpret_cast<brumo::Font*>(gFontStorage);
    // Only the step from 0 to 1 builds the font: with two editors open, the first builds it and
    // the second just raises the count to 2, and both get the same pointer.
    if (gFontUsers++ == 0) {
        const FontBytes bytes = editorFontBytes();
        new (gFontStorage) brumo::Font(bytes.data, bytes.length);
    }
    return font;
}

void releaseFont() noexcept {
    gFontMutex.lazyThreadSafeInitialization();
    brumo::MutexLock lock(gFontMutex);
    // The count is decremented only while positive, so an extra release leaves it at 0 instead of
    // going negative; the font is destroyed only on the step from 1 to 0, for example by the
    // second of two closing editors.
    if (gFontUsers > 0 && --gFontUsers == 0) reinterpret_cast<brumo::Font*>(gFontStorage)->~Font();
}

}  // namespace

VeltoTubeGUI::VeltoTubeGUI(VeltoTubeClient* c) noexcept
    : FlatBackgroundGUI(editorConstraints()),
      client(c),
      gainKnobStrip(picture(0)),
      toneKnobStrip(picture(1)),
      eqKnobStrip(picture(2)),
      lpGainKnobStrip(picture(3)),
      mixKnobStrip(picture(4)),
      switchOnPicture(picture(5)),
      switchOffPicture(picture(6)),
      exciterLimiterOffPicture(picture(7)) {
    setUpdateMargin(0);
    // The list must be filled before startAcquiringPictures reads it below, and releasePictures
    // later gives back exactly these entries.
    for (int32_t i = 0; i < kNumPictures; ++i) sharedPictures[i] = pictureEntry(i);
    font = acquireFont();
    // Setting the flag here makes the destructor's releaseArtwork give the font back.
    _fontHeld = true;
    // Pictures no other editor holds are decoded side by side on the
    // workers while the widgets are made (these only keep their addresses).
    brumo::PictureAcquisition decoding = brumo::startAcquiringPictures(sharedPictures, kNumPictures, ensureThreadPool());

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

    // The casts to IntegerParameter here and for the texture and preset menus require paramLpMode,
    // paramTextureLevels and paramPresets to be integer parameters.
    lpModeMenu = brumo::mallocNew<UIFixedHorizontalmenu>(
        context, font, static_cast<brumo::IntegerParameter*>(client->param(paramLpMode)), lpModeNames,
        kNumLpModes);
    appendChild(lpModeMenu);
    // This size, like 18 for the texture and preset menus and the sizes given to addLabel, lasts
    // only until the first reflow, which sets text sizes from the scale.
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

    // The resizer is not one of the layout slots; reflow places it separately, from the root's
    // full size.
    resizer = brumo::mallocNew<brumo::UIWindowResizer>(context, brumo::drawsRaw | brumo::animated);
    resizer->setCursorWhenMouseOver(brumo::MouseCursor::cornerArrows);
    resizer->setCursorWhenDragged(brumo::MouseCursor::cornerArrows);
    resizer->normalColor = RGBA{250, 250, 250, 96};
    resizer->hoverColor = RGBA{70, 70, 70, 96};
    appendChild(resizer);

    // The menu also receives the client, so that choosing a preset can write every other
    // parameter.
    presetMenu = brumo::mallocNew<UIDownVerticalpresetmenu>(
        context, font, static_cast<brumo::IntegerParameter*>(client->param(paramPresets)), presetNames,
        kNumPresetNames, client);
    appendChild(presetMenu);
    presetMenu->textSize(18.0f);

    // This waits for the workers and aborts if a picture failed, so a finished constructor always
    // leaves the pictures decoded.
    finishOrDie(decoding, sharedPictures);
    // The flag is set only after success, since a failure has already aborted; releaseArtwork uses
    // it to give the pictures back exactly once.
    _picturesHeld = true;
    // Only now, with every widget complete, may the audio thread reach them.
    startListeningTree();
}

VeltoTubeGUI::~VeltoTubeGUI() {
    // Before anything of the editor goes: no parameter change reaches a
    // widget from here on (the labels draw with the font).
    stopListeningTree();
    // The widgets (children) are destroyed by the root after this body; the
    // pictures and font they point to keep their storage for the process.
    VeltoTubeGUI::releaseArtwork();
}

// Each resource is taken only when its flag says it is not held, so calling this right after the
// constructor takes nothing twice; acquireFont's result is ignored because the font always lives
// at the address already stored in font.
void VeltoTubeGUI::acquireArtwork() noexcept {
    if (!_fontHeld) {
        acquireFont();
        _fontHeld = true;
    }
    if (!_picturesHeld) {
        // The workers decode the strips while this thread decodes the
        // background.
        brumo::PictureAcquisition decoding =
            brumo::startAcquiringPictures(sharedPictures, kNumPictures, ensureThreadPool());
        // The order matters: the workers start first so the background decodes here in parallel,
        // and finishOrDie waits only after that.
        FlatBackgroundGUI::acquireArtwork();
        finishOrDie(decoding, sharedPictures);
        _picturesHeld = true;
    } else {
        // The pictures are already held, so only the background is acquired.
        FlatBackgroundGUI::acquireArtwork();
    }
}

// Clearing each flag after its release makes a second call, such as the destructor's after a
// close, give nothing back twice; the base class is called every time.
void VeltoTubeGUI::releaseArtwork() noexcept {
    if (_picturesHeld) {
        brumo::releasePictures(sharedPictures, kNumPictures);
        _picturesHeld = false;
    }
    if (_fontHeld) {
        releaseFont();
        _fontHeld = false;
    }
    FlatBackgroundGUI::releaseArtwork();
}

// Every knob reads knobFrames frames from its strip; several knobs share one strip and only read
// it.
brumo::UIFilmstripKnob* VeltoTubeGUI::addKnob(int32_t index, OwnedImage<RGBA>* strip) noexcept {
    auto* knob =
        brumo::mallocNew<brumo::UIFilmstripKnob>(context, client->param(index), strip, knobFrames, 0.25f);
    appendChild(knob);
    return knob;
}

// Every switch uses the shared switchOnPicture for its on state, and only the off picture varies;
// the cast requires the index to name a bool parameter.
brumo::UIImageSwitch* VeltoTubeGUI::addSwitch(int32_t index, OwnedImage<RGBA>* off) noexcept {
    auto* sw = brumo::mallocNew<brumo::UIImageSwitch>(
        context, static_cast<brumo::BoolParameter*>(client->param(index)), &switchOnPicture, off);
    appendChild(sw);
    return sw;
}

// The cast requires the index to name a float parameter. textSize is replaced on reflow by 32
// times the scale, while decimals and colour stay as set here.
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

// Both colours of a level display are set to the one given.
UILevelDisplay* VeltoTubeGUI::addLevelDisplay(RGBA color) noexcept {
    auto* display =
        brumo::mallocNew<UILevelDisplay>(context, brumo::drawsRaw | brumo::drawsPBR | brumo::animated);
    display->color = color;
    display->secondColor = color;
    appendChild(display);
    return display;
}

// reflow calls setBounds on this result without checking for null, so every slot it visits needs a
// case that returns a created widget; count and any value outside the enum yield null.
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

// The scale comes from the width alone; each slot's base box is scaled by it, and the text sizes
// follow. With a scale of 1.5, labels get text size 48 and letter spacing 3, and the preset menu
// gets 30 and 3.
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
    // The resizer is placed from both width and height, after all the slots.
    resizer->setBounds(resizerBox(bounds.width(), bounds.height()));
    // The level displays and lamps keep their empty boxes.
}

// Audio thread (the two bar-graph feeds, once per non-silent chunk); the
// other five have no caller in the plug-in.
void VeltoTubeGUI::sendLEDInputFeedbackToUI(float* values, int frames, float) noexcept {
    // Zero or negative frame counts are not forwarded to the lamps, and sampleRate is unused here;
    // the other five feeds pass everything through.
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
// Frames and sampleRate go to the bar graph unchecked.
void VeltoTubeGUI::sendoutputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept {
    outputBargraph->sendLinearValueToUI(values, frames, sampleRate);
}
void VeltoTubeGUI::sendinputBargraphLinearValueToUI(float* values, int frames, float sampleRate) noexcept {
    inputBargraph->sendLinearValueToUI(values, frames, sampleRate);
}

}  // namespace velto
