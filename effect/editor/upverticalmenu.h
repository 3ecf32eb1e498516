// A preset list that behaves and draws exactly as the editor's preset
// selector (downverticalpresetmenu.h): the same fields, hit test, clicks,
// colours and drawing, and the same factory presets applied on a click; its
// list also opens downwards. The editor does not create one; it is here for
// an editor that wants a second preset list.
//
// Threads: as the preset selector.
#pragma once

#include <cstdint>

#include "effect/editor/downverticalpresetmenu.h"

namespace velto {

class UIUpVerticalmenu : public UIDownVerticalpresetmenu {
public:
    // As the preset selector: labels (static storage, not owned), one per
    // value of param; client: whose parameters a preset sets (not owned).
    UIUpVerticalmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                     const char* const* labels, int32_t numLabels, brumo::Client* client) noexcept;
};

}  // namespace velto
