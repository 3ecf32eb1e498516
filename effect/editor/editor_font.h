// The editor's TrueType font, compiled into the library.
//
// Big Shoulders Display Regular (SIL Open Font License 1.1; the licence text
// is effect/editor/artwork/BigShouldersDisplay-OFL.txt beside the font file,
// with the rest of the editor's artwork). The bytes are a constant array:
// nothing runs at load, and they live as long as the process, as
// `brumo::Font` requires of its data.
//
// Threads: read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velto {

struct FontBytes {
    const uint8_t* data;
    size_t length;
};

FontBytes editorFontBytes() noexcept;

}  // namespace velto
