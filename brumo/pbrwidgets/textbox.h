// A one-line field in the PBR layer's diffuse map that takes typed
// characters.
//
// A click in the box starts typing (and gives it the keyboard focus);
// leaving the box with the pointer stops it, so typing works while the
// pointer stays over the box after a click. While typing, every key is
// reported handled: a key that gives a character (getCharFromKey) appends
// it as one byte (delete gives 127), backspace removes the last byte, any
// other key changes nothing. The text grows on the C heap as long as keys
// come; it is never written past its storage. The drawing fills the box
// with the background colour (a copy, not a blend) and centres the text on
// it, letter spacing 0.5 pixel; depth and material are left alone.
//
// Threads: input on the window's event thread; onDrawPBR on a pool worker
// during the frame (the text changes only on the event thread, under the
// event mutex, never while the frame draws). The font is not owned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/gui/element.h"

namespace brumo {

class UITextBox : public UIElement {
public:
    // Flags: drawsPBR.
    UITextBox(UIContext* context, Font* font, int32_t textSize, RGBA textColor,
              RGBA backgroundColor) noexcept;

    // The text, zero-terminated; valid until the next key.
    virtual const char* getText();
    size_t textLength() const noexcept { return text.length(); }

    // ---- UIElement ----
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   const Box* dirtyRects, size_t count) override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                       MouseState mstate) override;
    void onMouseEnter() override;
    void onMouseExit() override;
    bool onKeyDown(Key key) override;

    // ---- Fields ----
    Font* font;
    int32_t textSize;
    RGBA textColor;
    RGBA backgroundColor;
    bool typing = false;
    // Without terminator; the byte after the last one is kept 0 once
    // storage exists (see getText).
    Vec<char> text;
};

}  // namespace brumo
