/*
 * Sets up the always-open LP Mode strip entirely through a constant form passed to UIMenuBase: a
 * horizontal strip, not a drop-down, with its picture drawn, label spacing on and 20-point text.
 */
#include "effect/editor/fixedhorizontalmenu.h"

namespace velto {

using namespace brumo;

namespace {

// clang-format off
const UIMenuBase::Form kLpModeStripForm = {
    UIMenuBase::Axis::horizontal,
    /*dropDown*/ false,
    /*drawsPicture*/ true,
    /*labelSpacing*/ true,
    RGBA{184, 179, 169, 150},
    RGBA{165, 35, 35, 240},
    RGBA{255, 255, 255, 240},
    /*textSize*/ 20.0f,
    RGBA{1, 1, 1, 240},
};
// clang-format on

}  // namespace

UIFixedHorizontalmenu::UIFixedHorizontalmenu(UIContext* context, Font* font, IntegerParameter* param,
                                             const char* const* labels, int32_t numLabels) noexcept
    : UIMenuBase(context, font, param, labels, numLabels, kLpModeStripForm) {}

}  // namespace velto
