/*
 * Implements the parameter label. Listener callbacks, animation and the text setters rebuild the
 * shown text with buildParamText into a stack buffer and publish it under _displayMutex. Drawing
 * copies it back out under the same mutex and renders it centred with drawCentredText. Appearance
 * setters mark the whole element dirty so the next draw shows the change. The owned _text copy
 * lives in malloc'd memory, and the mutex lives from the constructor to the destructor.
 */
#include "effect/editor/adv_paramlabel.h"

#include <cstdlib>
#include <cstring>

namespace velto {

using namespace brumo;

UIAdvParamLabel::UIAdvParamLabel(UIContext* context, FloatParameter* param, uint32_t flags) noexcept
    : UIElement(context, flags), _param(param) {
    // The mutex must be ready before listening starts, since any callback locks it.
    _displayMutex.lazyThreadSafeInitialization();
    setDirtyWhole(UILayer::chosenByFlags);
}

UIAdvParamLabel::~UIAdvParamLabel() {
    free(_text);
    _displayMutex.destroy();
}

void UIAdvParamLabel::startListening() { _listenerRegistration.start(_param, this); }

void UIAdvParamLabel::stopListening() { _listenerRegistration.stop(); }

size_t buildParamText(Parameter* param, bool showDecimals, char (&out)[kParamTextSize]) noexcept {
    out[0] = 0;
    param->toDisplayN(out, kParamTextSize);
    // Forces a terminator in case toDisplayN filled the buffer without one.
    out[kParamTextSize - 1] = 0;
    size_t n = strlen(out);
    const char* unit = param->label();
    if (unit == nullptr) unit = "";
    // Without decimals the point and two decimals of the value go; a value
    // text shorter than that loses what it has.
    size_t at = n;
    // "20.00" has n 5, so at becomes 2 and the text ends "20 %".
    if (!showDecimals) at = n >= 3 ? n - 3 : 0;
    // One blank, then the unit, cut to the buffer.
    if (at < kParamTextSize - 1) out[at++] = ' ';
    for (const char* u = unit; *u != 0 && at < kParamTextSize - 1; ++u) out[at++] = *u;
    out[at] = 0;
    return at;
}

void drawCentredText(ImageRef<RGBA> map, Box bounds, const Box* dirtyRects, size_t count, Font& font,
                     const char* text, size_t n, float size, float spacing, RGBA color) noexcept {
    // When bounds start left of or above the visible part, the centre is shifted back by the
    // hidden amount; with min.x -10 and width 100, cx is 40.
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    const float cx = float(bounds.width()) / 2.0f - float(ox);
    const float cy = float(bounds.height()) / 2.0f - float(oy);
    for (size_t r = 0; r < count; ++r) {
        const Box& d = dirtyRects[r];
        // Each dirty rectangle is cropped out and the centre is translated into the crop's
        // coordinates.
        fillText(map.crop(d), font, text, n, size, spacing, color, cx - float(d.min.x), cy - float(d.min.y),
                 HorizontalAlignment::center, VerticalAlignment::center);
    }
}

size_t UIAdvParamLabel::paramString(char (&out)[bufferSize]) noexcept {
    return buildParamText(_param, showDecimals(), out);
}

void UIAdvParamLabel::recompute() noexcept {
    // The text is built outside the lock, so the mutex is held only for the copy.
    char local[bufferSize];
    const size_t n = paramString(local);
    MutexLock lock(_displayMutex);
    // n + 1 copies the terminator as well.
    memcpy(_buffer, local, n + 1);
    _displayLength = n;
}

size_t UIAdvParamLabel::copyDisplayText(char (&out)[bufferSize]) noexcept {
    MutexLock lock(_displayMutex);
    memcpy(out, _buffer, _displayLength + 1);
    return _displayLength;
}

void UIAdvParamLabel::showDecimals(bool show) noexcept {
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
    // The new setting shows from the next rebuild, such as the next onAnimate.
    _showDecimals.store(show, std::memory_order_relaxed);
}

void UIAdvParamLabel::font(Font* f) noexcept {
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
    _font = f;
}

void UIAdvParamLabel::text(const char* t) noexcept {
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
    char* copy = nullptr;
    if (t != nullptr) {
        const size_t n = strlen(t);
        copy = static_cast<char*>(malloc(n + 1));
        if (copy != nullptr) memcpy(copy, t, n + 1);
    }
    // The old copy is freed only after the new one is made; a failed malloc leaves _text null,
    // which text() reports as "".
    free(_text);
    _text = copy;
}

void UIAdvParamLabel::textSize(float size) noexcept {
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
    _textSize = size;
}

void UIAdvParamLabel::letterSpacing(float spacing) noexcept {
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
    _letterSpacing = spacing;
}

void UIAdvParamLabel::color(RGBA c) noexcept {
    setDirtyWhole(UILayer::chosenByFlags);
    _color = c;
}

void UIAdvParamLabel::textColor(RGBA c) noexcept {
    setDirtyWhole(UILayer::chosenByFlags);
    _textColor = c;
}

void UIAdvParamLabel::settextresizefactor(int32_t f) noexcept {
    // A factor of 2 gives size 32 and spacing 4.
    _textSize = 16.0f * float(f);
    _letterSpacing = 2.0f * float(f);
}

void UIAdvParamLabel::onParameterChanged(Parameter*) {
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIAdvParamLabel::onAnimate(double, double) {
    // Rebuilding every frame brings in settings changed since the last rebuild.
    recompute();
    setDirtyWhole(UILayer::chosenByFlags);
}

void UIAdvParamLabel::drawText(ImageRef<RGBA> map, const Box* dirtyRects, size_t count, RGBA c) noexcept {
    if (_font == nullptr) return;
    char shown[bufferSize];
    const size_t n = copyDisplayText(shown);
    drawCentredText(map, bounds, dirtyRects, count, *_font, shown, n, _textSize, _letterSpacing, c);
}

void UIAdvParamLabel::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    drawText(rawMap, dirtyRects, count, _color);
}

void UIAdvParamLabel::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>,
                                const Box* dirtyRects, size_t count) {
    // Alpha is widened so the hover bonus can exceed 255 before the clamp; the hovered check comes
    // first, so it wins over dragged.
    int32_t alpha = _textColor.a;
    if (highlightOnHover) {
        if (context != nullptr && context->hovered == this)
            alpha += 40;
        else if (context != nullptr && context->dragged == this)
            alpha += 80;
    }
    if (alpha > 255) alpha = 255;
    RGBA c = _textColor;
    c.a = uint8_t(alpha);
    drawText(diffuseMap, dirtyRects, count, c);
}

}  // namespace velto
