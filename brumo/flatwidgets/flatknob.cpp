/*
 * A knob that shows its parameter's normalised value as one frame of a film strip and turns
 * vertical drags into new values. A drag step goes through filmstripDragTarget and followDrag, and
 * the result goes to setNormalizedFromGUI. A parameter change only marks the knob dirty; onDrawRaw
 * then sizes the strip cache, picks the frame, resamples it on first use and blends it. editOpen
 * keeps each beginParamEdit paired with one endParamEdit, and frameCached holds one flag per frame
 * for the scaled strip.
 */
#include "brumo/flatwidgets/flatknob.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/graphics/blend.h"

namespace brumo {

UIFilmstripKnob::UIFilmstripKnob(UIContext* context, Parameter* param, OwnedImage<RGBA>* filmstrip,
                                 int32_t numFrames, float sensitivity) noexcept
    : UIElement(context, drawsRaw),
      param(param),
      filmstrip(filmstrip),
      numFrames(numFrames < 1 ? 1 : numFrames),
      dragSensitivity(sensitivity) {
    // One zeroed byte per frame, so no frame counts as cached before the first draw; numFrames is
    // at least 1 here.
    frameCached = static_cast<uint8_t*>(calloc(size_t(this->numFrames), 1));
    if (frameCached == nullptr) onOutOfMemory();
}

UIFilmstripKnob::~UIFilmstripKnob() {
    // A gesture never stays open: a knob that goes while dragged closes it.
    if (editOpen) {
        editOpen = false;
        param->endParamEdit();
    }
    free(frameCached);
}

void UIFilmstripKnob::startListening() { listenerRegistration.start(param, this); }

void UIFilmstripKnob::stopListening() { listenerRegistration.stop(); }

// The arguments are both x coordinates and then both y coordinates, not two points.
float UIFilmstripKnob::distance(float x1, float x2, float y1, float y2) noexcept {
    return sqrtf((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

void UIFilmstripKnob::setCurrentImage() noexcept {
    // Made again here after releaseCaches (a no-op while it has its size).
    sizeScaledFilmstrip(scaledFilmstrip, frameCached, numFrames, bounds.width(), bounds.height());
    // For example, 0.5 with 31 frames gives round(30 x 0.5) = frame 15; NaN gives frame 0.
    const int32_t frame = filmstripFrameForValue(param->getNormalized(), numFrames);
    currentFrame = frame;
    currentFrameRect = filmstripFrameRect(scaledFilmstrip, numFrames, frame);
    cacheImage(frame);
}

void UIFilmstripKnob::cacheImage(int32_t frame) noexcept {
    // false selects four plain 8-bit channels.
    cacheFilmstripFrame(*filmstrip, scaledFilmstrip, frameCached, numFrames, frame, false);
}

void UIFilmstripKnob::onParameterChanged(Parameter*) { setDirtyWhole(UILayer::chosenByFlags); }

void UIFilmstripKnob::reflow() {
    // A new size forgets every cached frame; frames are resampled lazily when drawn.
    sizeScaledFilmstrip(scaledFilmstrip, frameCached, numFrames, bounds.width(), bounds.height());
}

void UIFilmstripKnob::releaseCaches() noexcept {
    scaledFilmstrip.release();
    // Cleared with the pixels so no flag claims a frame of the freed strip.
    memset(frameCached, 0, size_t(numFrames));
}

void UIFilmstripKnob::onMouseEnter() { param->beginParamHover(); }

void UIFilmstripKnob::onMouseExit() { param->endParamHover(); }

bool UIFilmstripKnob::setNormalizedFromGUI(double normalized) noexcept {
    // Only float and integer parameters can be set; other kinds answer false.
    if (auto* f = dynamic_cast<FloatParameter*>(param)) {
        f->setFromGUINormalized(normalized);
        return true;
    }
    if (auto* i = dynamic_cast<IntegerParameter*>(param)) {
        i->setFromGUINormalized(normalized);
        return true;
    }
    return false;
}

bool UIFilmstripKnob::resetToDefault() noexcept {
    auto* f = dynamic_cast<FloatParameter*>(param);
    auto* i = f ? nullptr : dynamic_cast<IntegerParameter*>(param);
    if (f == nullptr && i == nullptr) return false;
    // The reset is a gesture of its own, closed before the drag's gesture opens.
    param->beginParamEdit();
    if (f)
        f->setPlainFromGUI(f->defaultValue());
    else
        i->setPlainFromGUI(i->defaultValue());
    param->endParamEdit();
    return true;
}

Click UIFilmstripKnob::onMouseClick(int32_t x, int32_t y, MouseButton, bool isDoubleClick, MouseState mstate) {
    // Presses outside the inscribed circle, such as a square knob's corners, pass on.
    if (!knobGripContains(x, y, bounds.width(), bounds.height())) return Click::notConsumed;
    // The window calls a press a double click by time alone. A click takes
    // the focus, so the knob still has it only when the click before this
    // one went to this knob too.
    const bool doubleClickHere = isDoubleClick && context != nullptr && context->focused == this;
    if (mstate.altHeld || doubleClickHere) resetToDefault();
    // Later drag steps start from the value after any reset.
    dragValue = param->getNormalized();
    return Click::beginDrag;
}

void UIFilmstripKnob::onBeginDrag() {
    // Guarded so a repeated begin never opens a second gesture; the destructor closes one left
    // open.
    if (!editOpen) {
        editOpen = true;
        param->beginParamEdit();
    }
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIFilmstripKnob::onStopDrag() {
    if (editOpen) {
        editOpen = false;
        param->endParamEdit();
    }
    // Otherwise the next drag could start held at an end.
    clearCrosspoints();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIFilmstripKnob::onMouseDrag(int32_t, int32_t y, int32_t, int32_t dy, MouseState mstate) {
    if (disabled) return;
    const double start = dragValue;
    // Alt jumps straight to the default. Otherwise, with a height of 100, a dy of 10 and
    // sensitivity 1, 0.5 becomes 0.4, or 0.49 with Ctrl or Shift.
    const double target = mstate.altHeld
                              ? param->getNormalizedDefault()
                              : filmstripDragTarget(start, dy, bounds.height(), dragSensitivity,
                                                    mstate.ctrlHeld || mstate.shiftHeld);
    double value;
    if (!followDrag(start, target, float(y), cross, &value)) return;
    // dragValue advances only when the parameter took the value.
    if (setNormalizedFromGUI(value)) dragValue = value;
}

void UIFilmstripKnob::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    setCurrentImage();
    // Empty when the strip has no memory or no size; nothing is drawn.
    if (currentFrameRect.empty()) return;
    const ImageRef<RGBA> frame = scaledFilmstrip.toRef().crop(currentFrameRect);
    for (size_t i = 0; i < count; ++i) blendBySourceAlpha(rawMap, frame, dirtyRects[i]);
}

}  // namespace brumo
