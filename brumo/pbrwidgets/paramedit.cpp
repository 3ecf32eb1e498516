#include "brumo/pbrwidgets/paramedit.h"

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

}  // namespace brumo
