// Access to the embedded font bytes (the array is generated at build time
// from artwork/BigShouldersDisplay-Regular.ttf).
#include "effect/editor/editor_font.h"

namespace velto {

extern const unsigned char editorFontTTF[];
extern const size_t editorFontTTF_length;

FontBytes editorFontBytes() noexcept {
    return FontBytes{reinterpret_cast<const uint8_t*>(editorFontTTF), editorFontTTF_length};
}

}  // namespace velto
