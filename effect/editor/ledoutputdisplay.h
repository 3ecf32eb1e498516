// The output clip lamp: lights above full scale (see ledinputdisplay.h).
#pragma once

#include "effect/editor/ledinputdisplay.h"

namespace velto {

class UILedOutputDisplay : public UILedDisplay {
public:
    explicit UILedOutputDisplay(brumo::UIContext* context, uint32_t flags) noexcept;
};

}  // namespace velto
