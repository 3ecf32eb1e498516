// The editor's own font, loaded once per test program and kept to its end,
// for the text widgets under test.
#pragma once

#include "brumo/core/nogc.h"
#include "brumo/graphics/font.h"
#include "effect/editor/editor_font.h"

namespace pbrtest {

inline brumo::Font& testFont() {
    static brumo::Font* font = [] {
        const velto::FontBytes fb = velto::editorFontBytes();
        return brumo::mallocNew<brumo::Font>(fb.data, fb.length);
    }();
    return *font;
}

}  // namespace pbrtest
