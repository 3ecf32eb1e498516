// Character array on the C heap, and the one-line debug log.
//
// `String` is a `Vec<char>` (same layout, same growth rule) that holds text
// without a terminating zero of its own; `cstr` adds one past the end when a
// C string is needed. Formatting goes through the C library's vsnprintf, so
// "%f" and friends follow the process locale: numbers meant for machines are
// written with brumo/core/math.h's locale-free helpers instead.
//
// Threads: any, one at a time per String. `debugLogf` writes to standard
// output and is never called on the audio thread.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "brumo/core/vec.h"

namespace brumo {

class String : public Vec<char> {
public:
    constexpr String() noexcept = default;

    // Appends the bytes of a zero-terminated text (without its zero).
    void appendText(const char* text) noexcept;

    // Appends printf-style output (the zero is not kept).
    void appendFormat(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    void appendFormatV(const char* format, va_list args) noexcept;

    // The text with a zero after the last character (the length is kept;
    // the zero lives in the spare capacity and is lost at the next append).
    const char* cstr() noexcept;
};

// Formats into a 256-byte buffer (longer output is cut to 255 characters)
// and writes it with puts to standard output.
void debugLogf(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace brumo
