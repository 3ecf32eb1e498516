// Files compiled into the library (artwork), found by name.
//
// `velto_embed_files(<target> getEmbeddedFile FILES a.jpg b.png ...)` (CMake,
// in embed_files.cmake) turns the files into constant byte arrays and
// defines the table function `getEmbeddedFile` below in the target; the
// library that carries the artwork (the effect's editor) does this once, and
// the image-based widgets look their pictures up through it. Nothing runs at
// load: the arrays and the table are constant data. A name is the file's
// name without its folder.
//
// Threads: read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brumo {

struct EmbeddedFile {
    const uint8_t* data = nullptr;
    size_t length = 0;  // 0 when no file has that name
};

// The file compiled in under `name`; an empty record when there is none.
// Defined by velto_embed_files in the library that carries the artwork.
EmbeddedFile getEmbeddedFile(const char* name) noexcept;

// A file name usable as a template argument: FlatBackgroundGUI<"back.jpg">.
template <size_t N>
struct EmbeddedFileName {
    char text[N];
    constexpr EmbeddedFileName(const char (&s)[N]) noexcept {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

}  // namespace brumo
