/*
 * Draws and drives a vertical slider bound to one Parameter. onDrawBufferedPBR reads the
 * normalised value and the eased dragAnimation and writes the track, the fill and the handle into
 * the element's PBR buffers and opacity maps. Each state change (a parameter change, hover, the
 * start or end of a drag, an animation step) only marks the whole element dirty. A drag runs
 * onBeginDrag (which opens the edit), then onMouseDrag steps, then onStopDrag (which closes it).
 */
#include "brumo/pbrwidgets/slider.h"

#include <algorithm>
#include <cmath>

#include "brumo/graphics/draw.h"

namespace brumo {

UISlider::UISlider(UIContext* context, Parameter* param) noexcept
    : UIBufferedElementPBR(context, drawsPBR | animated), param(param) {
}

UISlider::~UISlider() {
    // Closes the edit bracket for a slider destroyed in the middle of a drag, when onStopDrag has
    // not run.
    edit.end(param);
}

void UISlider::startListening() { listenerRegistration.start(param, this); }

void UISlider::stopListening() { listenerRegistration.stop(); }

void UISlider::onParameterChanged(Parameter*) {
    setDirtyWhole(UILayer::chosenByFlags);
}

int32_t UISlider::handleTop(double v, int32_t h) const noexcept {
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, 0.0, 1.0);
    // Rounds to nearest. With H 100, h 25 and v 0.5 this gives 0.5 x 75 + 0.5 = 38; v 1 gives 0
    // and v 0 gives 75, so NaN lands at the bottom.
    return int32_t((1.0 - v) * double(bounds.height() - h) + 0.5);
}

RGBA UISlider::currentHandleDiffuse() const noexcept {
    if (isDragged()) return handleDiffuseDragged;
    if (!isHovered()) return handleDiffuse;
    // A bipolar slider ignores handleDiffuseHovered and lightens the resting colour instead: alpha
    // + 50, capped at 255, so the default 16 becomes 66.
    if (!bipolar) return handleDiffuseHovered;
    RGBA c = handleDiffuse;
    c.a = uint8_t(std::min(255, int32_t(c.a) + 50));
    return c;
}

// Every pixel of `b` (clipped to the view) takes `value`.
template <class P>
static void setRect(ImageRef<P>& v, Box b, P value) noexcept {
    b = b.intersection(v.bounds());
    if (b.max.x <= b.min.x || b.max.y <= b.min.y) return;
    for (int32_t y = b.min.y; y < b.max.y; ++y) {
        P* r = v.row(y);
        for (int32_t x = b.min.x; x < b.max.x; ++x) r[x] = value;
    }
}

// The handle's relief by style, made of vertical ramps across its width.
static void drawHandleDepth(ImageRef<L16>& depth, int32_t style, int32_t x0, int32_t x1, int32_t y0,
                            int32_t h) {
    // These are the rounded quarter, half and three-quarter rows of the handle; y0 38 and h 25
    // give q1 44, mid 50, q3 57 and end 63.
    const int32_t q1 = (h + 4 * y0 + 2) / 4, mid = (h + 2 * y0) / 2, q3 = (4 * y0 + 3 * h + 2) / 4;
    const int32_t end = y0 + h;
    const auto ramp = [&](int32_t ya, int32_t yb, uint16_t from, uint16_t to) {
        verticalSlope(depth, Box(x0, ya, x1, yb), L16{from}, L16{to});
    };
    switch (style) {
        case 0:  // two ridges with a groove between
            ramp(y0, q1, 15000, 65535);
            ramp(q1, mid, 65535, 51400);
            ramp(mid, q3, 51400, 65535);
            ramp(q3, end, 65535, 15000);
            break;
        case 1:
            ramp(y0, mid, 20000, 50000);
            ramp(mid, end, 50000, 20000);
            break;
        case 2:
            ramp(y0, mid, 50000, 20000);
            ramp(mid, end, 20000, 50000);
            break;
        case 3:
            ramp(y0, end, 50000, 50000);
            break;
        default:
            break;
    }
}

void UISlider::onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                                 ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                                 ImageRef<L8> materialOpacity) {
    const int32_t W = diffuse.width, H = diffuse.height;
    if (W <= 0 || H <= 0) return;
    const float a = std::clamp(dragAnimation, 0.0f, 1.0f);
    double v = param->getNormalized();
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, 0.0, 1.0);

    // Track.
    const int32_t tw = int32_t(float(W) * trackWidth + 0.5f);
    const int32_t tx0 = (W - tw) / 2, tx1 = tx0 + tw;
    // With W 40 and H 100, tw is 8 (columns 16 to 24) and ti is (25 - 8) / 2 = 8, so the track
    // runs from row 8 to row 92.
    const int32_t ti = std::max(0, (int32_t(float(H) * handleHeight + 0.5f) - tw) / 2);
    const Box track(tx0, ti, tx1, H - ti);
    // The track is written before the handle, so the handle's depth and colour replace it where
    // they overlap.
    setRect(depth, track, L16{trackDepth});
    setRect(diffuseOpacity, track, L8{255});
    setRect(depthOpacity, track, L8{255});
    setRect(materialOpacity, track, L8{255});

    // Handle size.
    const int32_t hw = int32_t((1.0f - handleShrinkX * a) * handleWidth * float(W) + 0.5f);
    // At full drag (a = 1) with W 40 and H 100: hw = round(0.94 x 28) = 26 and hh = round(0.88 x
    // 25) = 22.
    const int32_t hh = int32_t((1.0f - handleShrinkY * a) * handleHeight * float(H) + 0.5f);

    // Fill.
    const int32_t pv = valuePosition(v, hh);
    const int32_t from = bipolar ? valuePosition(double(baseValue), hh) : H - ti;
    RGBA fill = v >= double(baseValue) ? fillDiffuseAboveBase : fillDiffuseBelowBase;
    // Dragging brightens the fill by 1.5x, saturating from 170 up, where 1.5x would pass 255; the
    // default 130 becomes 195.
    if (isDragged()) fill.a = fill.a >= 170 ? 255 : uint8_t(std::min(255, int32_t(float(fill.a) * 1.5f)));
    // min and max order the ends on either side of the base; the intersection keeps the fill
    // inside the track's columns and inset rows.
    const Box fillRows = Box(tx0, std::min(pv, from), tx1, std::max(pv, from)).intersection(track);
    setRect(diffuse, fillRows, fill);
    setRect(material, fillRows, trackMaterial);

    // Handle.
    const int32_t y0 = handleTop(v, hh);
    const int32_t hx0 = (W - hw) / 2, hx1 = hx0 + hw;
    const Box handle(hx0, y0, hx1, y0 + hh);
    setRect(diffuse, handle, currentHandleDiffuse());
    setRect(material, handle, handleMaterial);
    drawHandleDepth(depth, handleStyle, hx0, hx1, y0, hh);
    setRect(diffuseOpacity, handle, L8{255});
    setRect(depthOpacity, handle, L8{255});
    setRect(materialOpacity, handle, L8{255});
}

void UISlider::onAnimate(double dt, double) {
    if (easeDragAnimation(&dragAnimation, isDragged(), animationRate, dt))
        setDirtyWhole(UILayer::chosenByFlags);
}

Click UISlider::onMouseClick(int32_t, int32_t, MouseButton, bool isDoubleClick, MouseState mstate) {
    resetOnAltOrDoubleClick(this, param, isDoubleClick, mstate);
    return Click::beginDrag;
}

void UISlider::onBeginDrag() {
    edit.begin(param);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UISlider::onStopDrag() {
    edit.end(param);
    clearCrosspoints();
    setDirtyWhole(UILayer::chosenByFlags);
    // Zeroing the carry makes the next drag start from the parameter's stored value.
    valueRemainder = 0;
}

void UISlider::onMouseEnter() {
    param->beginParamHover();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UISlider::onMouseExit() {
    param->endParamHover();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UISlider::onMouseDrag(int32_t, int32_t y, int32_t, int32_t dy, MouseState mstate) {
    const int32_t height = bounds.height();
    if (height <= 0) return;
    // The remainder carried for an integer parameter is added back, so small moves build up across
    // events.
    const double start = param->getNormalized() + double(valueRemainder);
    double target;
    if (mstate.altHeld) {
        target = param->getNormalizedDefault();
    } else {
        const double f = (mstate.ctrlHeld || mstate.shiftHeld) ? 0.1 : 1.0;
        // Up gives a negative dy and raises the value. With height 100, dy -10 and sensitivity 1,
        // target is start + 0.1, or start + 0.01 with ctrl or shift.
        target = start - double(dy) / double(height) * f * double(sensitivity);
    }
    double v;
    if (!followDrag(start, target, float(y), cross, &v)) return;
    if (!setContinuousFromGUINormalized(param, v)) return;
    // For an integer parameter, the part that the stored value dropped is kept. If v 0.1 is stored
    // as 0, then 0.1 is carried to the next event.
    if (dynamic_cast<IntegerParameter*>(param) != nullptr) valueRemainder = float(v - param->getNormalized());
}

}  // namespace brumo
