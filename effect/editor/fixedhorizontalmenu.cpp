#include "effect/editor/fixedhorizontalmenu.h"

#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "effect/editor/menucommon.h"

namespace velto {

using namespace brumo;

UIFixedHorizontalmenu::UIFixedHorizontalmenu(UIContext* context, Font* font, IntegerParameter* param,
                                             const char* const* labels, int32_t numLabels) noexcept
    : UIBufferedElementRaw(context, drawsRaw), _param(param), _font(font), _itemLabels(labels), _numLabels(numLabels) {
    _param->addListener(this);
}

UIFixedHorizontalmenu::~UIFixedHorizontalmenu() {
    if (_picture) destroyAndFree(_picture);
    _picture = nullptr;
    _param->removeListener(this);
}

int32_t UIFixedHorizontalmenu::cellWidth() const {
    const int32_t count = menu::itemCount(_param);
    return count > 0 ? int32_t(float(bounds.width()) / float(count)) : 0;
}

void UIFixedHorizontalmenu::setImage(OwnedImage<RGBA>* picture) {
    if (picture == nullptr) return;
    if (_picture) destroyAndFree(_picture);
    _picture = picture;
    _hasPicture = true;
    drawText = false;
    _pictureResized.size(0, 0);
}

void UIFixedHorizontalmenu::reflow() {
    if (!_hasPicture) return;
    _pictureResized.size(menu::itemCount(_param) * cellWidth(), bounds.height());
    resizePicture(_picture->toRef(), _pictureResized.toRef(), false);
}

bool UIFixedHorizontalmenu::contains(int32_t x, int32_t y) {
    if (x < 0 || x >= bounds.width() || y < 0 || y >= bounds.height()) return false;
    return menu::itemAt(_param, x, cellWidth(), true) >= 0;
}

Click UIFixedHorizontalmenu::onMouseClick(int32_t x, int32_t, MouseButton, bool, MouseState mstate) {
    const int32_t e = menu::itemAt(_param, x, cellWidth(), true);
    if (mstate.altHeld)
        menu::editTo(_param, _param->defaultValue());
    else if (e >= 0)
        menu::editTo(_param, int64_t(_param->minValue()) + e);
    return Click::beginDrag;
}

void UIFixedHorizontalmenu::onMouseMove(int32_t x, int32_t y, int32_t, int32_t, MouseState) {
    _hoverY.store(y, std::memory_order_relaxed);
    _hoverX.store(x, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIFixedHorizontalmenu::onDrawBufferedRaw(ImageRef<RGBA> colorBuffer, ImageRef<L8> alphaBuffer) {
    const int32_t count = menu::itemCount(_param);
    const int32_t cw = cellWidth();
    const int32_t c = menu::currentIndex(_param);
    const int32_t h = menu::itemAt(_param, _hoverX.load(std::memory_order_relaxed), cw, true);
    const bool hovered = context != nullptr && context->hovered == this;
    const int32_t height = bounds.height();
    for (int32_t i = 0; i < count && cw > 0; ++i) {
        const Box cell(i * cw, 0, (i + 1) * cw, height);
        const RGBA fill = hovered && i == h ? hoverColor : i == c ? selectedColor : backgroundColor;
        menu::fillCell(colorBuffer, alphaBuffer, cell, fill);
        if (_hasPicture && _pictureResized.width >= (i + 1) * cw)
            menu::blendBand(colorBuffer, cell, _pictureResized.toRef().crop(Box(i * cw, 0, (i + 1) * cw, height)));
        const char* label = menu::labelOf(_itemLabels, _numLabels, i);
        if (drawText && label != nullptr)
            fillText(colorBuffer, *_font, label, _textSize, _letterSpacing, _textColor,
                     float(i * cw) + float(cw) / 2.0f, float(height) / 2.0f, HorizontalAlignment::center,
                     VerticalAlignment::center);
    }
    menu::fillOpacity(alphaBuffer, Box(count * cw, 0, bounds.width(), height), 0);
}

}  // namespace velto
