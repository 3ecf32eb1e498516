/*
 * Implements the text box. Clicks and pointer exits switch the typing flag, onKeyDown edits the
 * character vector while that flag is set, and onDrawPBR repaints each dirty rectangle from the
 * fields. Each input handler marks the whole element dirty so that the next frame redraws it.
 */
#include "brumo/pbrwidgets/textbox.h"

#include "brumo/window/window.h"

namespace brumo {

UITextBox::UITextBox(UIContext* context, Font* font, int32_t textSize, RGBA textColor,
                     RGBA backgroundColor) noexcept
    : UIElement(context, drawsPBR),
      font(font),
      textSize(textSize),
      textColor(textColor),
      backgroundColor(backgroundColor) {}

const char* UITextBox::getText() {
    // Before the first key the vector has no storage, so an empty string is answered then.
    return text.ptr() != nullptr ? text.ptr() : "";
}

void UITextBox::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, const Box* dirtyRects,
                          size_t count) {
    const float halfW = float(bounds.width()) * 0.5f, halfH = float(bounds.height()) * 0.5f;
    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        for (int32_t y = r.min.y; y < r.max.y; ++y) {
            RGBA* row = diffuseMap.row(y);
            for (int32_t x = r.min.x; x < r.max.x; ++x) row[x] = backgroundColor;
        }
        // The text's centre is given relative to the cropped rectangle. A 200-wide box and a
        // rectangle starting at x 150 put it at -50, so only the part inside the rectangle is
        // drawn.
        if (font != nullptr && !text.isEmpty())
            fillText(diffuseMap.crop(r), *font, text.ptr(), text.length(), float(textSize), 0.5f, textColor,
                     halfW - float(r.min.x), halfH - float(r.min.y), HorizontalAlignment::center,
                     VerticalAlignment::center);
    }
}

Click UITextBox::onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) {
    typing = true;
    setDirtyWhole(UILayer::chosenByFlags);
    return Click::beginDrag;
}

void UITextBox::onMouseEnter() {
    setDirtyWhole(UILayer::chosenByFlags);
}

void UITextBox::onMouseExit() {
    typing = false;
    setDirtyWhole(UILayer::chosenByFlags);
}

bool UITextBox::onKeyDown(Key key) {
    if (!typing) return false;
    const char c = getCharFromKey(key);
    if (c == 9) {
        if (!text.isEmpty()) {
            text.removeLast();
            text[text.length()] = 0;  // inside the storage: it held the removed byte
        }
    } else if (c != 0) {
        text.append(c);
        // The terminator goes into the storage, growing it when needed.
        text.append(char(0));
        // Dropping the 0 from the length leaves it stored just past the text, which getText relies
        // on.
        text.removeLast();
    }
    setDirtyWhole(UILayer::chosenByFlags);
    return true;
}

}  // namespace brumo
