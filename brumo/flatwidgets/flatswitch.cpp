/*
 * Implements an on/off switch for a boolean parameter, drawn from an "on" picture or an "off"
 * picture scaled to its bounds. A click opens a host edit and toggles the value, or sets the
 * default when alt is held. It then clears armed, so no further click is consumed until onStopDrag
 * closes the edit and re-arms. reflow scales both pictures, and onDrawRaw rescales only the
 * picture it is about to show.
 */
#include "brumo/flatwidgets/flatswitch.h"

#include "brumo/flatwidgets/picture.h"
#include "brumo/graphics/blend.h"

namespace brumo {

UIImageSwitch::UIImageSwitch(UIContext* context, BoolParameter* param, OwnedImage<RGBA>* onImage,
                             OwnedImage<RGBA>* offImage) noexcept
    : UIElement(context, drawsRaw), param(param), onImage(onImage), offImage(offImage) {
}

UIImageSwitch::~UIImageSwitch() {
    // Closes an edit that a click opened if the switch is destroyed before the release.
    if (editOpen) {
        editOpen = false;
        param->endParamEdit();
    }
}

void UIImageSwitch::startListening() { listenerRegistration.start(param, this); }

void UIImageSwitch::stopListening() { listenerRegistration.stop(); }

void UIImageSwitch::onParameterChanged(Parameter*) { setDirtyWhole(UILayer::chosenByFlags); }

void UIImageSwitch::reflow() {
    // Both pictures are scaled here, so a toggle never triggers a resample during drawing.
    scalePictureTo(*onImage, scaledOnImage, bounds.width(), bounds.height(), true);
    scalePictureTo(*offImage, scaledOffImage, bounds.width(), bounds.height(), true);
}

void UIImageSwitch::onMouseEnter() {
    param->beginParamHover();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIImageSwitch::onMouseExit() {
    param->endParamHover();
    setDirtyWhole(UILayer::chosenByFlags);
}

Click UIImageSwitch::onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState mstate) {
    // After a click and before the release, a second press passes through to other elements
    // instead of toggling again.
    if (!armed) return Click::notConsumed;
    if (!editOpen) {
        editOpen = true;
        param->beginParamEdit();
    }
    if (mstate.altHeld) {
        param->setPlainFromGUI(param->defaultValue());
    } else {
        // The current value is read under the parameter's mutex, and the toggle is based on that
        // reading.
        param->valueMutex().lock();
        const bool current = param->value();
        param->valueMutex().unlock();
        param->setPlainFromGUI(!current);
    }
    // Cleared until onStopDrag, which closes the edit and restores armed.
    armed = false;
    return Click::beginDrag;  // the release ends the edit and re-arms
}

void UIImageSwitch::onStopDrag() {
    if (editOpen) {
        editOpen = false;
        param->endParamEdit();
    }
    armed = true;
}

void UIImageSwitch::releaseCaches() noexcept {
    scaledOnImage.release();
    scaledOffImage.release();
}

void UIImageSwitch::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    const bool on = getState();
    // Made again here after releaseCaches (a no-op while it has its size).
    scalePictureTo(on ? *onImage : *offImage, on ? scaledOnImage : scaledOffImage, bounds.width(), bounds.height(),
                   true);
    const OwnedImage<RGBA>& picture = on ? scaledOnImage : scaledOffImage;
    for (size_t i = 0; i < count; ++i) blendBySourceAlpha(rawMap, picture.toRef(), dirtyRects[i]);
}

}  // namespace brumo
