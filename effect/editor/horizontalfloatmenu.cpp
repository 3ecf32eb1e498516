#include "effect/editor/horizontalfloatmenu.h"

#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "effect/editor/menucommon.h"

namespace velto {

using namespace brumo;

UIhorizontalfloatmenu::UIhorizontalfloatmenu(UIContext* context, Font* font, IntegerParameter* param,
                                             const char* const* labels, int32_t numLabels) noexcept
    : UIBufferedElementRaw(context, drawsRaw), _param(param), _font(font), _itemLabels(labels), _numLabels(numLabels) {
    _param->addListener(this);
}

UIhorizontalfloatmenu::~UIhorizontalfloatmenu() {
    if (_picture) destroyAndFree(_picture);
    _picture = nullptr;
    _param->removeListener(this);
}

int32_t UIhorizontalfloatmenu::cellWidth() const {
    const int32_t count = menu::itemCount(_param);
    return count > 0 ? int32_t(float(bounds.width()) / float(count)) : 0;
}

void UIhorizontalfloatmenu::setImage(OwnedImage<RGBA>* picture) {
    if (picture == nullptr) return;
    if (_picture) destroyAndFree(_picture);
    _picture = picture;
    _hasPicture = true;
    drawText = false;
    _pictureResized.size(0, 0);
}

void UIhorizontalfloatmenu::reflow() {
    if (!_hasPicture) return;
    const int32_t count = menu::itemCount(_param);
    const int32_t band = count > 0 ? int32_t(float(bounds.height()) / float(count)) : 0;
    _pictureResized.size(bounds.width(), count * band);
    resizePicture(_picture->toRef(), _pictureResized.toRef(), false);
}

bool UIhorizontalfloatmenu::contains(int32_t x, int32_t y) {
    if (x < 0 || x >= bounds.width() || y < 0 || y >= bounds.height()) return false;
    return menu::itemAt(_param, x, cellWidth(), isOpen()) >= 0;
}

void UIhorizontalfloatmenu::close() {
    _isOpen.store(false, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

Click UIhorizontalfloatmenu::onMouseClick(int32_t x, int32_t, MouseButton, bool, MouseState mstate) {
    const int32_t e = menu::itemAt(_param, x, cellWidth(), isOpen());
    if (mstate.altHeld) {
        menu::editTo(_param, _param->defaultValue());
        if (isOpen()) close();
        return Click::beginDrag;
    }
    if (!isOpen()) {
        _isOpen.store(true, std::memory_order_relaxed);
        setDirtyWhole(UILayer::chosenByFlags);
        return Click::beginDrag;
    }
    if (e >= 0) menu::editTo(_param, int64_t(_param->minValue()) + e);
    close();
    return Click::beginDrag;
}

void UIhorizontalfloatmenu::onMouseMove(int32_t x, int32_t y, int32_t, int32_t, MouseState) {
    _hoverY.store(y, std::memory_order_relaxed);
    _hoverX.store(x, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIhorizontalfloatmenu::onFocusExit() {
    if (isOpen()) close();
}

void UIhorizontalfloatmenu::onDrawBufferedRaw(ImageRef<RGBA> colorBuffer, ImageRef<L8> alphaBuffer) {
    const int32_t count = menu::itemCount(_param);
    const int32_t cw = cellWidth();
    const int32_t c = menu::currentIndex(_param);
    const bool open = isOpen();
    const int32_t hoverX = _hoverX.load(std::memory_order_relaxed);
    const int32_t h = menu::itemAt(_param, hoverX, cw, open);
    const bool hovered = context != nullptr && context->hovered == this;
    const int32_t drawn = open ? count : (count > 0 ? 1 : 0);
    const int32_t height = bounds.height();
    for (int32_t i = 0; i < drawn && cw > 0; ++i) {
        const Box cell(i * cw, 0, (i + 1) * cw, height);
        RGBA fill;
        if (open)
            fill = hovered && i == h ? hoverColor : i == c ? selectedColor : backgroundColor;
        else
            fill = hovered && hoverX >= 0 && hoverX < cw ? selectedColor : backgroundColor;
        menu::fillCell(colorBuffer, alphaBuffer, cell, fill);
        const char* label = menu::labelOf(_itemLabels, _numLabels, open ? i : c);
        if (drawText && label != nullptr)
            fillText(colorBuffer, *_font, label, _textSize, 0.0f, _textColor, float(i * cw) + float(cw) / 2.0f,
                     float(height) / 2.0f, HorizontalAlignment::center, VerticalAlignment::center);
    }
    menu::fillOpacity(alphaBuffer, Box(drawn * cw, 0, bounds.width(), height), 0);
}

}  // namespace velto
