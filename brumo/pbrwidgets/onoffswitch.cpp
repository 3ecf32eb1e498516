/*
 * Draws a switch whose colour, emissive byte and depth slope follow switchAnimation, which
 * onAnimate eases towards the parameter's state. onParameterChanged only queues a redraw, and the
 * following frames move the animation. A press opens the edit and disarms further presses.
 * onStopDrag closes the edit and re-arms, and the destructor closes an edit still open.
 */
#include "brumo/pbrwidgets/onoffswitch.h"

#include <algorithm>
#include <cmath>

#include "brumo/graphics/draw.h"

namespace brumo {

UIOnOffSwitch::UIOnOffSwitch(UIContext* context, Parameter* param) noexcept
    : UIElement(context, drawsPBR | animated), param(param) {
}

UIOnOffSwitch::~UIOnOffSwitch() {
    edit.end(param);
}

void UIOnOffSwitch::startListening() { listenerRegistration.start(param, this); }

void UIOnOffSwitch::stopListening() { listenerRegistration.stop(); }

void UIOnOffSwitch::onParameterChanged(Parameter*) {
    setDirtyWhole(UILayer::chosenByFlags);
}

bool UIOnOffSwitch::getState() const noexcept {
    // A bool is tried first; any other kind reads as off.
    if (auto* b = dynamic_cast<BoolParameter*>(param)) return b->value();
    if (auto* i = dynamic_cast<IntegerParameter*>(param)) return i->value() != 0;
    return false;
}

Box UIOnOffSwitch::bodyBox() const noexcept {
    const float W = float(bounds.width()), H = float(bounds.height());
    // Rounds each inset edge: a 100 x 40 box with margins 0.1 gives the body from (10, 4) to (90,
    // 36).
    return Box(int32_t(marginX * W + 0.5f), int32_t(marginY * H + 0.5f), int32_t((1.0f - marginX) * W + 0.5f),
               int32_t((1.0f - marginY) * H + 0.5f));
}

void UIOnOffSwitch::onAnimate(double dt, double) {
    const float target = getState() ? 1.0f : 0.0f;
    // At rate 10 and dt = 1/60 s, k ≈ 0.85, so each frame closes about 15% of the gap to the
    // target.
    const float k = float(std::exp(-double(animationRate) * dt));
    const float a = switchAnimation * k + target * (1.0f - k);
    if (std::fabs(a - switchAnimation) > 0.001f) {
        switchAnimation = a;
        setDirtyWhole(UILayer::chosenByFlags);
    }
}

void UIOnOffSwitch::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                              const Box* dirtyRects, size_t count) {
    const float s = std::clamp(switchAnimation, 0.0f, 1.0f);
    // A clipped element's views start at its first visible pixel.
    const Box body = bodyBox().translated(std::min(bounds.min.x, 0), std::min(bounds.min.y, 0));
    RGBA color;
    color.r = uint8_t(float(diffuseOff.r) * (1.0f - s) + float(diffuseOn.r) * s);
    color.g = uint8_t(float(diffuseOff.g) * (1.0f - s) + float(diffuseOn.g) * s);
    color.b = uint8_t(float(diffuseOff.b) * (1.0f - s) + float(diffuseOn.b) * s);
    // With the defaults the fourth byte eases from 0 to 200. Hover or drag adds 40, capped at 255,
    // so halfway gives 100 + 40 = 140.
    int32_t alpha = int32_t(float(diffuseOff.a) * (1.0f - s) + float(diffuseOn.a) * s) & 0xFF;
    if (context != nullptr && (context->hovered == this || context->dragged == this))
        alpha = std::min(255, alpha + 40);
    color.a = uint8_t(alpha);
    // first is the top or left end of the slope: depthOn when off (s = 0) and depthOff when on.
    // second is the other end.
    const L16 first{uint16_t(float(depthOn) * (1.0f - s) + float(depthOff) * s)};
    const L16 second{uint16_t(float(depthOff) * (1.0f - s) + float(depthOn) * s)};

    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        const Box inside = r.intersection(body);
        const bool hasBody = inside.max.x > inside.min.x && inside.max.y > inside.min.y;
        for (int32_t y = inside.min.y; hasBody && y < inside.max.y; ++y) {
            RGBA* dif = diffuseMap.row(y);
            RGBA* mat = materialMap.row(y);
            for (int32_t x = inside.min.x; x < inside.max.x; ++x) {
                if (drawDiffuse)
                    dif[x] = color;
                else if (emissiveOnly)
                    dif[x].a = color.a;
                if (drawMaterial) mat[x] = material;
            }
        }
        if (!drawDepth) continue;
        // Depth is written in the dirty rectangle's own coordinates, so the body is shifted by the
        // rectangle's origin. The clear covers the whole rectangle, not only the body.
        ImageRef<L16> dep = depthMap.crop(r);
        if (clearDepth) fillRectFloat(dep, 0, 0, dep.width, dep.height, L16{backgroundDepth});
        if (body.max.x <= body.min.x || body.max.y <= body.min.y) continue;
        const Box local = body.translated(-r.min.x, -r.min.y);
        if (slopeDirection == 0)
            verticalSlope(dep, local, first, second);
        else
            horizontalSlope(dep, local, first, second);
    }
}

Click UIOnOffSwitch::onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState mstate) {
    // Stays unarmed while a press's edit is open, so a second press before the release is passed
    // on.
    if (!clickArmed) return Click::notConsumed;
    auto* b = dynamic_cast<BoolParameter*>(param);
    auto* n = b ? nullptr : dynamic_cast<IntegerParameter*>(param);
    if (b == nullptr && n == nullptr) return Click::notConsumed;
    edit.begin(param);
    if (b) {
        b->setPlainFromGUI(mstate.altHeld ? b->defaultValue() : !b->value());
    } else if (mstate.altHeld) {
        n->setPlainFromGUI(n->defaultValue());
    } else {
        // A non-zero value goes to off and zero goes to on: in a range of 0 to 5, 3 becomes 0 and
        // 0 becomes 1.
        n->setPlainFromGUI(n->value() != 0 ? std::max(n->minValue(), 0) : std::max(n->minValue(), 1));
    }
    clickArmed = false;
    return Click::beginDrag;  // the release closes the edit and re-arms
}

void UIOnOffSwitch::onStopDrag() {
    edit.end(param);
    clickArmed = true;
}

void UIOnOffSwitch::onMouseEnter() {
    // Paired with endParamHover on exit. The redraw shows the 40 added to the fourth byte while
    // hovered.
    param->beginParamHover();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIOnOffSwitch::onMouseExit() {
    param->endParamHover();
    setDirtyWhole(UILayer::chosenByFlags);
}

}  // namespace brumo
