// An always-open choice strip for an enumerated parameter (the editor's
// "LP Mode"): one cell per value, (int)(width / itemCount) wide, every cell
// visible; a click on a cell sets the parameter to that value as one user
// edit, alt-click resets it to its default. An optional picture with one
// band per item (side by side) is blended under the labels.
//
// Threads: input and the buffered drawing run on the window's threads; the
// listener hooks may run on any thread and only queue a redraw.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "effect/editor/menucommon.h"

namespace velto {

class UIFixedHorizontalmenu : public UIMenuBase {
public:
    // labels: numLabels texts in static storage (not owned), one per value.
    UIFixedHorizontalmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                          const char* const* labels, int32_t numLabels) noexcept;

    virtual brumo::Font* font() { return _font; }
    virtual void font(brumo::Font* f) { _font = f; }
    // Sets the label colour.
    virtual void color(brumo::RGBA c) { _textColor = c; }
    // Takes a picture (made with mallocNew) of itemCount bands side by side
    // and draws it in place of the labels. Null is ignored.
    virtual void setImage(brumo::OwnedImage<brumo::RGBA>* picture) { takePicture(picture); }

    int32_t cellWidth() const { return cellSize(); }
};

}  // namespace velto
