/*
 * A corner grip that resizes the editor window by dragging. It takes hits only while the context
 * reports the UI as resizable. A click records the window's logical size and zeroes the summed
 * drag. Each drag event asks for that size plus the summed motion, snapped to the nearest valid
 * size. A refused request starts a countdown that onAnimate runs down, and while it runs the grip
 * is drawn in the refused colour.
 */
#include "brumo/flatwidgets/windowresizer.h"

namespace brumo {

UIWindowResizer::UIWindowResizer(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags) {}

// When resizing is not possible the grip reports no hit, so clicks reach whatever lies beneath it.
bool UIWindowResizer::contains(int32_t x, int32_t y) {
    if (context == nullptr || !context->isUIResizable()) return false;
    return UIElement::contains(x, y);
}

void UIWindowResizer::onMouseEnter() { setDirtyWhole(UILayer::chosenByFlags); }

void UIWindowResizer::onMouseExit() { setDirtyWhole(UILayer::chosenByFlags); }

void UIWindowResizer::onBeginDrag() { setDirtyWhole(UILayer::chosenByFlags); }

void UIWindowResizer::onStopDrag() { setDirtyWhole(UILayer::chosenByFlags); }

Click UIWindowResizer::onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) {
    setDirtyWhole(UILayer::chosenByFlags);
    // Later sizes are measured from this size plus the total motion, so snapping or a refusal does
    // not accumulate error: from 800x600, drags of (+10,+5) and then (+3,-2) ask for 813x603
    // before snapping.
    context->getUISizeInPixelsLogical(&windowSizeAtClick[0], &windowSizeAtClick[1]);
    dragTotal[0] = 0;
    dragTotal[1] = 0;
    return Click::beginDrag;
}

void UIWindowResizer::onMouseDrag(int32_t, int32_t, int32_t dx, int32_t dy, MouseState) {
    dragTotal[0] += dx;
    dragTotal[1] += dy;
    int32_t w = windowSizeAtClick[0] + dragTotal[0];
    int32_t h = windowSizeAtClick[1] + dragTotal[1];
    // Adjusts w and h in place.
    context->getUINearestValidSize(&w, &h);
    // False when the size was not taken: a CLAP host declined, the window
    // resize failed or, in FL Studio, the host's notification did.
    if (!context->requestUIResize(w, h)) refusedTimeLeft = refusedDisplayTime;
}

void UIWindowResizer::onAnimate(double dt, double) {
    // A countdown of 0.5 with dt 0.2 leaves 0.3; it is clamped at 0, and the final step still
    // redraws so the normal colour returns.
    if (refusedTimeLeft > 0.0f) {
        const float left = refusedTimeLeft - float(dt);
        refusedTimeLeft = left > 0.0f ? left : 0.0f;
        setDirtyWhole(UILayer::chosenByFlags);
    }
}

RGBA UIWindowResizer::currentColor() const noexcept {
    // The refused colour takes precedence over dragged, and dragged over hovered.
    if (refusedTimeLeft > 0.0f) return refusedColor;
    if (context != nullptr && context->dragged == this) return dragColor;
    if (context != nullptr && context->hovered == this) return hoverColor;
    return normalColor;
}

void UIWindowResizer::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    const RGBA color = currentColor();
    const float W = float(bounds.width()), H = float(bounds.height());
    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        if (r.empty()) continue;
        canvas.initialize(rawMap.crop(r));
        // Shifts the canvas so the paths below use the widget's own coordinates inside each dirty
        // rectangle.
        canvas.translate(-float(r.min.x), -float(r.min.y));
        canvas.fillStyle(color);
        canvas.beginPath();
        // Three filled shapes anchored in the bottom-right corner: a band from the bottom-left to
        // the top-right corner, a band between 2/5 and 3/5, and a corner triangle from 4/5. For
        // W=H=20, the first band is (0,20), (20,0), (20,4), (4,20).
        canvas.moveTo(0, H);
        canvas.lineTo(W, 0);
        canvas.lineTo(W, H / 5);
        canvas.lineTo(W / 5, H);
        canvas.lineTo(0, H);
        canvas.moveTo(2 * W / 5, H);
        canvas.lineTo(W, 2 * H / 5);
        canvas.lineTo(W, 3 * H / 5);
        canvas.lineTo(3 * W / 5, H);
        canvas.lineTo(2 * W / 5, H);
        canvas.moveTo(4 * W / 5, H);
        canvas.lineTo(W, 4 * H / 5);
        canvas.lineTo(W, H);
        canvas.lineTo(4 * W / 5, H);
        canvas.fill();
    }
}

}  // namespace brumo
