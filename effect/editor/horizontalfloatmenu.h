// A sideways drop-down choice strip for an enumerated parameter (the
// editor's "Texture Levels"): one cell per value, (int)(width / itemCount)
// wide. Closed, it shows the current value in its first cell and takes input
// only there; a click opens all cells; a click on a cell sets the parameter
// to that value as one user edit and closes the strip. Alt-click resets the
// parameter to its default; loss of focus closes the strip. The letter
// spacing is stored and returned, but the labels are drawn without it.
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

class UIhorizontalfloatmenu : public UIMenuBase {
public:
    // labels: numLabels texts in static storage (not owned), one per value.
    UIhorizontalfloatmenu(brumo::UIContext* context, brumo::Font* font, brumo::IntegerParameter* param,
                          const char* const* labels, int32_t numLabels) noexcept;

    // Takes a picture (made with mallocNew) and stops drawing labels; this
    // strip keeps the picture but never draws it. Null is ignored.
    virtual void setImage(brumo::OwnedImage<brumo::RGBA>* picture) { takePicture(picture); }

    // Resizes a set picture to width x (itemCount x (int)(height / itemCount)).
    void reflow() override;

    int32_t cellWidth() const { return cellSize(); }
};

}  // namespace velto
