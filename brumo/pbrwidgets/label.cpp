/*
 * Draws a text label, centred in its bounds, into the diffuse map only. A clickable label opens
 * its web address when pressed and brightens while hovered or pressed. Each setter marks the whole
 * element dirty so that the change is redrawn.
 */
#include "brumo/pbrwidgets/label.h"

#include <cstring>

namespace brumo {

// A null text becomes "" and a null address becomes kDefaultWebAddress; both lengths are cached
// here, and text() recomputes the text's length.
UILabel::UILabel(UIContext* context, Font* font, const char* text, bool clickable,
                 const char* webAddress) noexcept
    : UIElement(context, drawsPBR),
      clickable(clickable),
      webAddress(webAddress != nullptr ? webAddress : kDefaultWebAddress),
      webAddressLength(strlen(this->webAddress)),
      _font(font),
      _text(text != nullptr ? text : ""),
      _textLength(strlen(_text)) {}

void UILabel::font(Font* f) {
    setDirtyWhole(UILayer::chosenByFlags);
    _font = f;
}

void UILabel::text(const char* t) {
    setDirtyWhole(UILayer::chosenByFlags);
    _text = t != nullptr ? t : "";
    _textLength = strlen(_text);
}

void UILabel::textSize(float size) {
    setDirtyWhole(UILayer::chosenByFlags);
    _textSize = size;
}

void UILabel::letterSpacing(float spacing) {
    setDirtyWhole(UILayer::chosenByFlags);
    _letterSpacing = spacing;
}

void UILabel::textColor(RGBA color) {
    setDirtyWhole(UILayer::chosenByFlags);
    _textColor = color;
}

uint8_t UILabel::emissiveNow() const noexcept {
    // Hovered is tested first, so a label that is both hovered and dragged gets +40, not +80; for
    // example, 230 + 40 caps at 255.
    uint32_t alpha = _textColor.a;
    if (clickable && context->hovered == this)
        alpha += 40;
    else if (clickable && context->dragged == this)
        alpha += 80;
    return uint8_t(alpha > 255 ? 255 : alpha);
}

void UILabel::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, const Box* dirtyRects,
                        size_t count) {
    // Without a font nothing is drawn.
    if (_font == nullptr) return;
    RGBA color = _textColor;
    color.a = emissiveNow();
    // The centre is in local pixels and is shifted into each crop below.
    const float halfW = float(bounds.width()) * 0.5f, halfH = float(bounds.height()) * 0.5f;
    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        fillText(diffuseMap.crop(r), *_font, _text, _textLength, _textSize, _letterSpacing, color,
                 halfW - float(r.min.x), halfH - float(r.min.y), HorizontalAlignment::center,
                 VerticalAlignment::center);
    }
}

Click UILabel::onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) {
    if (!clickable) return Click::notConsumed;
    // The address opens on the press; returning beginDrag makes the drag callbacks redraw the
    // pressed look.
    opener.open(webAddress, webAddressLength);
    return Click::beginDrag;
}

void UILabel::onBeginDrag() {
    // A label that is not clickable never changes its look, so it needs no redraw.
    if (clickable) setDirtyWhole(UILayer::chosenByFlags);
}

void UILabel::onStopDrag() {
    if (clickable) setDirtyWhole(UILayer::chosenByFlags);
}

void UILabel::onMouseEnter() {
    if (clickable) setDirtyWhole(UILayer::chosenByFlags);
}

void UILabel::onMouseExit() {
    if (clickable) setDirtyWhole(UILayer::chosenByFlags);
}

}  // namespace brumo
