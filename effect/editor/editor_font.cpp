// Access to the embedded font bytes (the array is generated at build time).
#include "brumo/graphics/fontdata.h"

namespace brumo {

extern const unsigned char editorFontTTF[];
extern const size_t editorFontTTF_length;

FontBytes editorFontBytes() noexcept {
    return FontBytes{reinterpret_cast<const uint8_t*>(editorFontTTF), editorFontTTF_length};
}

}  // namespace brumo
