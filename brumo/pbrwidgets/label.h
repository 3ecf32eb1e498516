// A line of text in the PBR layer's diffuse map, optionally a web link.
//
// The text is centred on the label's box, in `textColor` whose fourth byte
// is the emissive value written with the glyphs; depth and material stay as
// the elements below left them. A clickable label is a link: hover and drag
// redraw it (the emissive value rises by 40 while it is hovered, by 80
// while it is dragged without being hovered, capped at 255) and a click
// opens its web address in the browser (see weblink.h); a label that is not
// clickable takes no click and ignores the pointer.
//
// Threads: the setters and input hooks on the window's event thread (or
// before the editor opens); onDrawPBR on a pool worker during the frame. The
// font and text are not owned and must outlive the label.
#pragma once

#include <cstddef>

#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/gui/element.h"
#include "brumo/pbrwidgets/weblink.h"

namespace brumo {

class UILabel : public UIElement {
public:
    // Flags: drawsPBR. `text` and `webAddress` are zero-terminated and not
    // copied. A null web address keeps kDefaultWebAddress.
    UILabel(UIContext* context, Font* font, const char* text, bool clickable = false,
            const char* webAddress = nullptr) noexcept;

    // Each setter queues a redraw of the whole label, then stores the value.
    virtual Font* font() { return _font; }
    virtual void font(Font* f);
    virtual const char* text() { return _text; }
    virtual void text(const char* t);
    virtual float textSize() { return _textSize; }
    virtual void textSize(float size);
    virtual float letterSpacing() { return _letterSpacing; }
    virtual void letterSpacing(float spacing);
    virtual RGBA textColor() { return _textColor; }
    virtual void textColor(RGBA color);

    // ---- UIElement ----
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   const Box* dirtyRects, size_t count) override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                       MouseState mstate) override;
    void onBeginDrag() override;
    void onStopDrag() override;
    void onMouseEnter() override;
    void onMouseExit() override;

    // The emissive value the glyphs get now (hover and drag included).
    uint8_t emissiveNow() const noexcept;

    // ---- Fields ----
    bool clickable;
    const char* webAddress;
    size_t webAddressLength;
    WebAddressOpener opener;

private:
    Font* _font;
    const char* _text;
    size_t _textLength;
    float _textSize = 16.0f;
    float _letterSpacing = 0.0f;
    RGBA _textColor{0, 0, 0, 0};
};

}  // namespace brumo
