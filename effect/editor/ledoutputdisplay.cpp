/*
 * Output clip lamp: threshold 1.0 (full scale), brightness |x| x 165.
 */
#include "effect/editor/ledoutputdisplay.h"

namespace velto {

UILedOutputDisplay::UILedOutputDisplay(brumo::UIContext* context, uint32_t flags) noexcept
    : UILedDisplay(context, flags, 165.0f, 1.0f) {}

}  // namespace velto
