/*
 * Draws the procedural knob and turns it by vertical drags. onDrawPBR paints the trail first and
 * the body on top of it, once per dirty rectangle, each time through views cropped to that
 * rectangle with the knob's centre shifted into them. A click inside the grip records the starting
 * value. onBeginDrag then opens the host gesture, onMouseDrag applies the movement, and onStopDrag
 * closes the gesture and clears the crosspoints. onAnimate eases dragAnimation, which mixes the
 * LED colour, the LED ring radius and the body depth.
 */
#include "brumo/pbrwidgets/knob.h"

#include <algorithm>
#include <cmath>

#include "brumo/graphics/draw.h"
#include "brumo/pbrwidgets/pbrdraw.h"

namespace brumo {

UIKnob::UIKnob(UIContext* context, Parameter* param) noexcept
    : UIElement(context, drawsPBR | animated), param(param) {
}

UIKnob::~UIKnob() {
    // A knob that goes while dragged closes its gesture.
    edit.end(param);
}

void UIKnob::startListening() { listenerRegistration.start(param, this); }

void UIKnob::stopListening() { listenerRegistration.stop(); }

float UIKnob::getValueAngle() {
    const float n = float(param->getNormalized());
    // With the default angles, min is 3pi/4 and max is 9pi/4, so n = 0.5 gives 3pi/2, straight up.
    return getMinAngle() * (1.0f - n) + getMaxAngle() * n;
}

void UIKnob::onParameterChanged(Parameter*) {
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIKnob::knobCircle(float* cx, float* cy, float* halfSide) const noexcept {
    const int32_t w = bounds.width(), h = bounds.height();
    // Example: an unclipped 100x60 box gives m = 60, cx = 20 + 29.5 = 49.5, cy = 29.5 and halfSide
    // = 30.
    const int32_t m = std::min(w, h);
    // A clipped element's views start at its first visible pixel.
    const int32_t ox = std::min(bounds.min.x, 0), oy = std::min(bounds.min.y, 0);
    *cx = float(ox + (w - m) / 2) + float(m - 1) * 0.5f;
    *cy = float(oy + (h - m) / 2) + float(m - 1) * 0.5f;
    *halfSide = float(m) * 0.5f;
}

uint8_t UIKnob::currentEmissive() const noexcept {
    // Dragging wins over hovering.
    if (isDragged()) return emissiveDragged;
    if (hovered) return emissiveHovered;
    return emissive;
}

void UIKnob::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                       const Box* dirtyRects, size_t count) {
    if (drawTrailEnabled) drawTrail(diffuseMap, depthMap, materialMap, dirtyRects, count);
    drawKnob(diffuseMap, depthMap, materialMap, dirtyRects, count);
}

void UIKnob::drawTrail(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA> materialMap,
                       const Box* dirtyRects, size_t count) {
    float cx, cy, s;
    knobCircle(&cx, &cy, &s);
    const float R = s * knobRadius;
    cx += trailOffsetX * R;
    cy += trailOffsetY * R;
    const float base = getBaseAngle(), value = getValueAngle();
    // A non-finite value angle, for example from a NaN normalised value, draws no trail at all.
    if (!std::isfinite(value)) return;
    RGBA color = value < base && useColorBelowBase ? trailDiffuseBelowBase : trailDiffuse;
    // Alpha doubles while dragged, capped at 255: 100 becomes 200, and 192 becomes 255.
    if (isDragged()) color.a = uint8_t(std::min(255, 2 * int32_t(color.a)));
    // Ordering the angles lets one sector call cover values on either side of the base.
    const float a0 = std::min(base, value), a1 = std::max(base, value);
    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        ImageRef<RGBA> d = diffuseMap.crop(r), m = materialMap.crop(r);
        // The centre moves into the crop's coordinates so that each view is drawn at the right
        // place.
        const float x = cx - float(r.min.x), y = cy - float(r.min.y);
        // The trail radii are fractions of s, not of R, so they do not follow knobRadius.
        aaFillSector(d, x, y, trailRadiusMin * s, trailRadiusMax * s, a0, a1, color);
        aaFillSector(m, x, y, trailRadiusMin * s, trailRadiusMax * s, a0, a1, trailMaterial);
    }
}

// Depth of the knob's body by style, into one dirty rectangle's view.
static void drawBodyDepth(ImageRef<L16>& v, int32_t style, float cx, float cy, float R, float h) noexcept {
    // Style 0 draws a full-height ring from 3R/5 out to R, then blends a dome inside 3R/5.
    if (style == 0) {
        const float inner = 3.0f * R / 5.0f;
        aaSoftDisc(v, cx, cy, std::max(0.0f, inner), R, L16{65535});
        // A dome towards 38400 at the centre.
        const float inner2 = inner * inner;
        forEachDiscPixel(v, cx, cy, inner, [&](L16& p, float d2) {
            // w is 65535 at the centre and 0 at the inner edge, so the existing depth is pulled
            // towards 38400 most strongly in the middle.
            const uint32_t w = uint32_t((1.0f - d2 / inner2) * 65535.0f);
            p.l = uint16_t((uint64_t(w) * 38400u + uint64_t(65535u - w) * p.l) / 65535u);
        });
        return;
    }
    // h = 0 gives 65535 and h = 1 gives 45000, so the body sinks as the drag animation rises; h =
    // 0.5 gives about 55267.
    const L16 depth{uint16_t((1.0f - h) * 65535.0f + h * 45000.0f)};
    if (style == 1)
        aaSoftDisc(v, cx, cy, R - 5.0f, R, depth);
    else if (style == 2)
        aaSoftDisc(v, cx, cy, 0.0f, R, depth);
    else if (style == 3)
        aaSoftDisc<12>(v, cx, cy, 2.0f, R, depth);
}

void UIKnob::drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                      const Box* dirtyRects, size_t count) {
    float cx, cy, s;
    knobCircle(&cx, &cy, &s);
    const float R = s * knobRadius;
    // dragAnimation is clamped because it weights the colour, distance and depth mixes.
    const float h = std::clamp(dragAnimation, 0.0f, 1.0f);
    const float theta = getValueAngle();
    RGBA body = knobDiffuse;
    body.a = currentEmissive();
    RGBA led;
    // With h = 0.5, the default alphas 40 and 215 mix to 127.
    const auto mixByte = [h](uint8_t unlit, uint8_t lit) { return uint8_t((1.0f - h) * unlit + h * lit); };
    led.r = mixByte(LEDDiffuseUnlit.r, LEDDiffuseLit.r);
    led.g = mixByte(LEDDiffuseUnlit.g, LEDDiffuseLit.g);
    led.b = mixByte(LEDDiffuseUnlit.b, LEDDiffuseLit.b);
    led.a = mixByte(LEDDiffuseUnlit.a, LEDDiffuseLit.a);
    // With R = 22.5, the LED ring sits at 18 px at rest and at 15.75 px when fully dragged.
    const float D = R * (LEDDistanceFromCenter * (1.0f - h) + LEDDistanceFromCenterDragged * h);

    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        ImageRef<RGBA> dif = diffuseMap.crop(r), mat = materialMap.crop(r);
        ImageRef<L16> dep = depthMap.crop(r);
        const float x = cx - float(r.min.x), y = cy - float(r.min.y);

        // Depth goes first and the body's diffuse and material follow, so the LEDs drawn later sit
        // on top of the body.
        drawBodyDepth(dep, knobStyle, x, y, R, h);
        blendFadingDisc(dif, x, y, R - 1.0f, R, body);
        blendFadingDisc(mat, x, y, R - 1.0f, R, knobMaterial);

        // The body is still drawn when the angle is not finite; only the LEDs are skipped.
        if (!std::isfinite(theta)) continue;
        for (int32_t k = 0; k < numLEDs; ++k) {
            const float step = 2.0f * kPi * float(k) / float(numLEDs);
            // With x = sin and y = -cos, phi is measured clockwise from straight up, so adding
            // pi/2 puts the first LED (k = 0) exactly on the value's angle.
            const float phi = theta + kPi / 2.0f + step;
            const float lx = x + D * std::sin(phi), ly = y - D * std::cos(phi);
            // o is 1 at step 0 and -1 at step pi, so the first LED gets LEDRadiusMax and the
            // opposite side tends towards 2 x min - max, floored at 0.
            const float o = std::fabs(step - kPi) * 2.0f / kPi - 1.0f;
            const float rho = std::max(0.0f, (1.0f - o) * LEDRadiusMin + o * LEDRadiusMax) * R;
            // A zero or NaN radius skips the LED; the negated test also catches NaN.
            if (!(rho > 0.0f)) continue;
            aaSoftDisc(dep, lx, ly, 0.0f, rho, L16{LEDDepth});
            const float rho2 = rho * rho;
            // The LED's diffuse weight falls from 1 at its centre to 0 at its edge.
            forEachDiscPixel(dif, lx, ly, rho, [&](RGBA& p, float d2) {
                draw_detail::blendPixel(p, led, draw_detail::weightOf<RGBA>(1.0f - d2 / rho2));
            });
            blendFadingDisc(mat, lx, ly, 0.714f * rho, rho, LEDMaterial);
        }
    }
}

void UIKnob::onAnimate(double dt, double) {
    // A redraw is queued only when the easing reports that it moved the value.
    if (easeDragAnimation(&dragAnimation, isDragged(), animationRate, dt))
        setDirtyWhole(UILayer::chosenByFlags);
}

Click UIKnob::onMouseClick(int32_t x, int32_t y, MouseButton, bool isDoubleClick, MouseState mstate) {
    // Clicks outside the inscribed circle are left for other elements.
    if (!knobGripContains(x, y, bounds.width(), bounds.height())) return Click::notConsumed;
    // The reset runs before the start value is read, so a drag that follows starts from the reset
    // value.
    resetOnAltOrDoubleClick(this, param, isDoubleClick, mstate);
    valueAtDragStart = float(param->getNormalized());
    accumulatedMovement = 0;
    return Click::beginDrag;
}

void UIKnob::onBeginDrag() {
    edit.begin(param);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIKnob::onStopDrag() {
    edit.end(param);
    clearCrosspoints();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIKnob::onMouseDrag(int32_t, int32_t y, int32_t, int32_t dy, MouseState mstate) {
    const int32_t height = bounds.height();
    // A zero height would divide by zero below.
    if (height <= 0) return;
    // Example: height 60 and dy 6 add 0.1; with sensitivity 0.25 the target drops by 0.025, so
    // dragging down lowers the value.
    accumulatedMovement += double(dy) / double(height);
    double target;
    if (mstate.altHeld) {
        target = param->getNormalizedDefault();
    } else {
        const double f = (mstate.ctrlHeld || mstate.shiftHeld) ? 0.1 : 1.0;
        target = double(valueAtDragStart) - double(sensitivity) * accumulatedMovement * f;
    }
    double v;
    // followDrag can refuse the move, for example while the pointer overshoots an end.
    if (!followDrag(valueAtDragStart, target, float(y), cross, &v)) return;
    v = roundParamValue(std::clamp(v, 0.0, 1.0), mstate);
    if (v == double(valueAtDragStart)) return;
    if (!setContinuousFromGUINormalized(param, v)) return;
    // After an accepted change the new value becomes the baseline and the movement restarts; a
    // refused set keeps the movement accumulating.
    valueAtDragStart = float(v);
    accumulatedMovement = 0;
}

void UIKnob::onMouseMove(int32_t x, int32_t y, int32_t, int32_t, MouseState) {
    float cx, cy, r;
    knobCircle(&cx, &cy, &r);
    // knobCircle gives view coordinates; the pointer is in local ones.
    cx -= float(std::min(bounds.min.x, 0));
    cy -= float(std::min(bounds.min.y, 0));
    const float dx = float(x) - cx, dy = float(y) - cy;
    // The hover test uses the full half side, not knobRadius, and a strict inequality.
    hovered = dx * dx + dy * dy < r * r;
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIKnob::onMouseEnter() {
    param->beginParamHover();
}

void UIKnob::onMouseExit() {
    param->endParamHover();
    // No move event arrives after the exit, so hovering is cleared here.
    hovered = false;
    setDirtyWhole(UILayer::chosenByFlags);
}

}  // namespace brumo
