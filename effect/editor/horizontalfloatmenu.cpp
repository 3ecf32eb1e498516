/*
 * Builds the horizontal drop-down strip on UIMenuBase with a fixed Form that never draws a
 * picture. It sizes any picture it is given from the strip's height rather than from the cells
 * along its axis.
 */
#include "effect/editor/horizontalfloatmenu.h"

#include "brumo/flatwidgets/filmstrip.h"

namespace velto {

using namespace brumo;

namespace {

// clang-format off
const UIMenuBase::Form kTextureStripForm = {
    UIMenuBase::Axis::horizontal,
    /*dropDown*/ true,
    /*drawsPicture*/ false,
    /*labelSpacing*/ false,
    RGBA{13, 10, 7, 200},
    RGBA{145, 127, 104, 240},
    RGBA{100, 87, 68, 240},
    /*textSize*/ 14.0f,
    RGBA{210, 210, 210, 230},
};
// clang-format on

}  // namespace

UIhorizontalfloatmenu::UIhorizontalfloatmenu(UIContext* context, Font* font, IntegerParameter* param,
                                             const char* const* labels, int32_t numLabels) noexcept
    : UIMenuBase(context, font, param, labels, numLabels, kTextureStripForm) {}

void UIhorizontalfloatmenu::reflow() {
    if (!_hasPicture) return;
    const int32_t count = menu::itemCount(_param);
    // Each band is a share of the height. With bounds 300 x 30 and 4 values, band = (int)(30 / 4)
    // = 7 and the picture becomes 300 x 28. With no values the band is 0.
    const int32_t band = count > 0 ? int32_t(float(bounds.height()) / float(count)) : 0;
    _pictureResized.size(bounds.width(), count * band);
    resizePicture(_picture->toRef(), _pictureResized.toRef(), false);
}

}  // namespace velto
