/*
 * Implements the shared menu. Input changes the parameter through menu::editTo or flips the open
 * flag, and each change queues a whole redraw. The buffered draw then reads the parameter, the
 * flag and the last pointer position to paint cells. Hit tests, cell boxes, picture resizing and
 * drawing all derive cell length from cellSize. The open flag and pointer position are atomics
 * read by drawing.
 */
#include "effect/editor/menucommon.h"

#include "brumo/core/nogc.h"
#include "brumo/flatwidgets/filmstrip.h"

namespace velto {

using namespace brumo;

// A fixed menu starts open and nothing here closes it; a drop-down starts closed.
UIMenuBase::UIMenuBase(UIContext* context, Font* font, IntegerParameter* param, const char* const* labels,
                       int32_t numLabels, const Form& form) noexcept
    : UIBufferedElementRaw(context, drawsRaw),
      backgroundColor(form.backgroundColor),
      hoverColor(form.hoverColor),
      selectedColor(form.selectedColor),
      _textSize(form.textSize),
      _textColor(form.textColor),
      _param(param),
      _font(font),
      _itemLabels(labels),
      _numLabels(numLabels),
      _axis(form.axis),
      _dropDown(form.dropDown),
      _drawsPicture(form.drawsPicture),
      _labelSpacing(form.labelSpacing),
      _isOpen(!form.dropDown) {
}

UIMenuBase::~UIMenuBase() {
    // The menu owns the picture handed to takePicture and frees it here.
    if (_picture) destroyAndFree(_picture);
    _picture = nullptr;
}

void UIMenuBase::startListening() { _listenerRegistration.start(_param, this); }

void UIMenuBase::stopListening() { _listenerRegistration.stop(); }

int32_t UIMenuBase::cellSize() const {
    const int32_t count = menu::itemCount(_param);
    const int32_t extent = _axis == Axis::vertical ? bounds.height() : bounds.width();
    // Truncated: a width of 300 with 7 values gives 42, leaving 6 pixels after the last cell. No
    // values, or an extent below the count, gives 0.
    return count > 0 ? int32_t(float(extent) / float(count)) : 0;
}

Box UIMenuBase::cellBox(int32_t i) const {
    const int32_t s = cellSize();
    return _axis == Axis::vertical ? Box(0, i * s, bounds.width(), (i + 1) * s)
                                   : Box(i * s, 0, (i + 1) * s, bounds.height());
}

void UIMenuBase::takePicture(OwnedImage<RGBA>* picture) {
    if (picture == nullptr) return;
    // A second picture frees the first. The resized copy is emptied so no band is blended until
    // reflow sizes it again.
    if (_picture) destroyAndFree(_picture);
    _picture = picture;
    _hasPicture = true;
    drawText = false;
    _pictureResized.size(0, 0);
}

void UIMenuBase::reflow() {
    if (!_hasPicture) return;
    const int32_t list = menu::itemCount(_param) * cellSize();
    if (_axis == Axis::vertical)
        _pictureResized.size(bounds.width(), list);
    else
        _pictureResized.size(list, bounds.height());
    resizePicture(_picture->toRef(), _pictureResized.toRef(), false);
}

bool UIMenuBase::contains(int32_t x, int32_t y) {
    if (x < 0 || x >= bounds.width() || y < 0 || y >= bounds.height()) return false;
    // Points outside the box, past the last cell, or beyond the first cell of a closed drop-down
    // are not contained.
    return menu::itemAt(_param, along(x, y), cellSize(), isOpen()) >= 0;
}

void UIMenuBase::close() {
    _isOpen.store(false, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIMenuBase::onItemChosen(int32_t e) {
    // Item index to plain value: minimum 1 and item 2 give 3.
    menu::editTo(_param, int64_t(_param->minValue()) + e);
}

Click UIMenuBase::onMouseClick(int32_t x, int32_t y, MouseButton, bool, MouseState mstate) {
    // The item is found before this click changes the open state.
    const int32_t e = menu::itemAt(_param, along(x, y), cellSize(), isOpen());
    if (mstate.altHeld) {
        menu::editTo(_param, _param->defaultValue());
        if (_dropDown && isOpen()) close();
        return Click::beginDrag;
    }
    // A click on a closed menu only opens it; no item is chosen by that click.
    if (!isOpen()) {
        _isOpen.store(true, std::memory_order_relaxed);
        setDirtyWhole(UILayer::chosenByFlags);
        return Click::beginDrag;
    }
    // Past the last cell e is -1: nothing is chosen, but a drop-down still closes.
    if (e >= 0) onItemChosen(e);
    if (_dropDown) close();
    return Click::beginDrag;
}

void UIMenuBase::onMouseMove(int32_t x, int32_t y, int32_t, int32_t, MouseState) {
    // Both coordinates are kept so drawing can pick the one along its axis.
    _hoverY.store(y, std::memory_order_relaxed);
    _hoverX.store(x, std::memory_order_relaxed);
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIMenuBase::onFocusExit() {
    if (_dropDown && isOpen()) close();
}

void UIMenuBase::onDrawBufferedRaw(ImageRef<RGBA> colorBuffer, ImageRef<L8> alphaBuffer) {
    const bool vertical = _axis == Axis::vertical;
    const int32_t count = menu::itemCount(_param);
    const int32_t s = cellSize();
    const int32_t c = menu::currentIndex(_param);
    const bool open = isOpen();
    const int32_t hoverPos =
        vertical ? _hoverY.load(std::memory_order_relaxed) : _hoverX.load(std::memory_order_relaxed);
    const int32_t h = menu::itemAt(_param, hoverPos, s, open);
    // Hover colours apply only while the context reports this menu as hovered, so a stale position
    // left after the pointer exits highlights nothing.
    const bool hovered = context != nullptr && context->hovered == this;
    // A closed drop-down draws one cell, holding the current value, at position 0.
    const int32_t drawn = open ? count : (count > 0 ? 1 : 0);
    const float spacing = _labelSpacing ? _letterSpacing : 0.0f;
    for (int32_t i = 0; i < drawn && s > 0; ++i) {
        const Box cell = cellBox(i);
        RGBA fill;
        if (open)
            fill = hovered && i == h ? hoverColor : i == c ? selectedColor : backgroundColor;
        else
            fill = hovered && hoverPos >= 0 && hoverPos < s ? selectedColor : backgroundColor;
        menu::fillCell(colorBuffer, alphaBuffer, cell, fill);
        // A closed menu shows the current item in its first cell.
        const int32_t k = open ? i : c;
        const int32_t pictureExtent = vertical ? _pictureResized.height : _pictureResized.width;
        // The extent check skips the band until reflow has sized the picture to cover item k.
        if (_drawsPicture && _hasPicture && k >= 0 && k < count && pictureExtent >= (k + 1) * s)
            menu::blendBand(colorBuffer, cell, _pictureResized.toRef().crop(cellBox(k)));
        const char* label = menu::labelOf(_itemLabels, _numLabels, k);
        if (drawText && label != nullptr)
            fillText(colorBuffer, *_font, label, _textSize, spacing, _textColor,
                     float(cell.min.x) + float(cell.width()) / 2.0f,
                     float(cell.min.y) + float(cell.height()) / 2.0f, HorizontalAlignment::center,
                     VerticalAlignment::center);
    }
    // The cells a closed menu does not show let the widgets beneath through.
    const Box rest = vertical ? Box(0, drawn * s, bounds.width(), bounds.height())
                              : Box(drawn * s, 0, bounds.width(), bounds.height());
    // With s of 0 nothing is drawn and the whole menu turns transparent. An open 300-wide menu of
    // 7 values is cleared from 294 on.
    menu::fillOpacity(alphaBuffer, rest, 0);
}

}  // namespace velto
