/*
 * Constructs the second preset list by passing every argument unchanged to the preset selector's
 * constructor, adding no state of its own.
 */
#include "effect/editor/upverticalmenu.h"

namespace velto {

UIUpVerticalmenu::UIUpVerticalmenu(brumo::UIContext* context, brumo::Font* font,
                                   brumo::IntegerParameter* param, const char* const* labels,
                                   int32_t numLabels, brumo::Client* client) noexcept
    : UIDownVerticalpresetmenu(context, font, param, labels, numLabels, client) {}

}  // namespace velto
