/*
 * Draws a film-strip slider bound to a float parameter and moves that parameter by dragging. A
 * click resets the parameter to its default when alt is held or when a double click's first click
 * landed here, and it always asks for a drag. onBeginDrag opens one host edit, each onMouseDrag
 * moves the value from the parameter's current normalised value, and onStopDrag closes the edit.
 * The editOpen flag pairs every beginParamEdit with exactly one endParamEdit, including in the
 * destructor. reflow sizes the scaled strip, and onDrawRaw caches each frame the first time it is
 * drawn at that size.
 */
#include "brumo/flatwidgets/flatslider.h"

#include <cstdlib>

#include "brumo/core/nogc.h"
#include "brumo/graphics/blend.h"

namespace brumo {

UIFilmstripSlider::UIFilmstripSlider(UIContext* context, FloatParameter* param, OwnedImage<RGBA>* filmstrip,
                                     int32_t numFrames, float sensitivity, bool horizontal) noexcept
    : UIElement(context, drawsRaw),
      horizontal(horizontal),
      param(param),
      filmstrip(filmstrip),
      numFrames(numFrames < 1 ? 1 : numFrames),
      dragSensitivity(sensitivity) {
    // Uses the clamped member, not the parameter of the same name, so a numFrames of 0 cannot
    // divide by zero. Integer division drops leftover rows: a strip 645 high with 64 frames gives
    // frames of 10 rows.
    sourceFrameHeight = filmstrip->height / this->numFrames;
    // One zeroed flag byte per frame, so every frame starts uncached.
    frameCached = static_cast<uint8_t*>(calloc(size_t(this->numFrames), 1));
    if (frameCached == nullptr) onOutOfMemory();
}

UIFilmstripSlider::~UIFilmstripSlider() {
    // A slider destroyed in the middle of a drag still closes the host gesture it opened.
    if (editOpen) {
        editOpen = false;
        param->endParamEdit();
    }
    free(frameCached);
}

void UIFilmstripSlider::startListening() { listenerRegistration.start(param, this); }

void UIFilmstripSlider::stopListening() { listenerRegistration.stop(); }

void UIFilmstripSlider::cacheImage(int32_t frame) noexcept {
    cacheFilmstripFrame(*filmstrip, scaledFilmstrip, frameCached, numFrames, frame, true);
}

void UIFilmstripSlider::onParameterChanged(Parameter*) { setDirtyWhole(UILayer::chosenByFlags); }

void UIFilmstripSlider::reflow() {
    // Only sizes the scaled strip; its frames are filled one at a time by cacheImage as they are
    // drawn.
    sizeScaledFilmstrip(scaledFilmstrip, frameCached, numFrames, bounds.width(), bounds.height());
}

void UIFilmstripSlider::onMouseEnter() { param->beginParamHover(); }

void UIFilmstripSlider::onMouseExit() { param->endParamHover(); }

Click UIFilmstripSlider::onMouseClick(int32_t, int32_t, MouseButton, bool isDoubleClick, MouseState mstate) {
    // See the knob: a double click counts only after a click on this slider.
    const bool doubleClickHere = isDoubleClick && context != nullptr && context->focused == this;
    // The reset is its own complete begin/end gesture, and the drag that follows opens a separate
    // one.
    if (mstate.altHeld || doubleClickHere) {
        param->beginParamEdit();
        param->setPlainFromGUI(param->defaultValue());
        param->endParamEdit();
    }
    return Click::beginDrag;
}

void UIFilmstripSlider::onBeginDrag() {
    // Prevents a second beginParamEdit when a drag begins while an edit is already open.
    if (!editOpen) {
        editOpen = true;
        param->beginParamEdit();
    }
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIFilmstripSlider::onStopDrag() {
    if (editOpen) {
        editOpen = false;
        param->endParamEdit();
    }
    clearCrosspoints();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIFilmstripSlider::onMouseDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) {
    if (disabled) return;
    // Every event starts from the parameter's current value, so a change made elsewhere during the
    // drag is picked up.
    const double start = param->getNormalized();
    const bool fine = mstate.ctrlHeld || mstate.shiftHeld;
    double target;
    if (mstate.altHeld)
        target = param->getNormalizedDefault();
    else if (horizontal)
        target = filmstripDragTarget(start, -dx, bounds.width(), dragSensitivity, fine);
    else
        target = filmstripDragTarget(start, dy, bounds.height(), dragSensitivity, fine);
    // The position is negated the same way for horizontal sliders, so followDrag sees the same
    // direction in both orientations.
    const float t = horizontal ? -float(x) : float(y);
    double value;
    // The parameter is set only when followDrag reports a value, for example not while the pointer
    // is past an end.
    if (followDrag(start, target, t, cross, &value)) param->setFromGUINormalized(value);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIFilmstripSlider::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    const int32_t frame = filmstripFrameForValue(param->getNormalized(), numFrames);
    // Resamples this frame if it has not been resampled at the current size yet.
    cacheImage(frame);
    const Box rect = filmstripFrameRect(scaledFilmstrip, numFrames, frame);
    // An empty frame rectangle, such as one from a zero-sized slider, draws nothing.
    if (rect.empty()) return;
    const ImageRef<RGBA> picture = scaledFilmstrip.toRef().crop(rect);
    for (size_t i = 0; i < count; ++i) blendBySourceAlpha(rawMap, picture, dirtyRects[i]);
}

}  // namespace brumo
