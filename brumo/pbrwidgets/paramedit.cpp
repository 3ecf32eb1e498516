/*
 * Helpers the PBR controls share to move float and integer parameters: a normalized move, a reset
 * wrapped in its own begin and end edit, the alt or double-click reset rule, and an exponential
 * ease for the drag animation.
 */
#include "brumo/pbrwidgets/paramedit.h"

#include <cmath>

namespace brumo {

bool setContinuousFromGUINormalized(Parameter* p, double normalized) noexcept {
    if (auto* f = dynamic_cast<FloatParameter*>(p)) {
        f->setFromGUINormalized(normalized);
        return true;
    }
    if (auto* i = dynamic_cast<IntegerParameter*>(p)) {
        i->setFromGUINormalized(normalized);
        return true;
    }
    return false;
}

bool resetContinuousToDefault(Parameter* p) noexcept {
    auto* f = dynamic_cast<FloatParameter*>(p);
    // The integer cast is tried only when the parameter is not a float.
    auto* i = f ? nullptr : dynamic_cast<IntegerParameter*>(p);
    if (f == nullptr && i == nullptr) return false;
    p->beginParamEdit();
    if (f)
        f->setPlainFromGUI(f->defaultValue());
    else
        i->setPlainFromGUI(i->defaultValue());
    p->endParamEdit();
    return true;
}

void resetOnAltOrDoubleClick(const UIElement* self, Parameter* p, bool isDoubleClick,
                             MouseState mstate) noexcept {
    const UIContext* context = self->context;
    // A double click counts only when this element already holds the focus.
    const bool doubleClickHere = isDoubleClick && context != nullptr && context->focused == self;
    if (mstate.altHeld || doubleClickHere) resetContinuousToDefault(p);
}

bool easeDragAnimation(float* animation, bool dragged, float rate, double dt) noexcept {
    const float target = dragged ? 1.0f : 0.0f;
    // With rate 10 and dt = 1/60 s, k ≈ 0.85: while dragged, a value of 0 becomes about 0.15.
    const float k = float(std::exp(-double(rate) * dt));
    const float a = *animation * k + target * (1.0f - k);
    if (std::fabs(a - *animation) <= 0.001f) return false;
    *animation = a;
    return true;
}

}  // namespace brumo
