// String appends and the debug log.
#include "brumo/core/string.h"

#include <cstdio>
#include <cstring>

namespace brumo {

void String::appendText(const char* text) noexcept {
    append(text, strlen(text));
}

void String::appendFormat(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    appendFormatV(format, args);
    va_end(args);
}

void String::appendFormatV(const char* format, va_list args) noexcept {
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n <= 0) return;
    if (size_t(n) < sizeof small) {
        append(small, size_t(n));
        return;
    }
    // Longer than the stack buffer: format on the heap, then append with
    // the usual growth rule.
    char* large = static_cast<char*>(mallocOrDie(size_t(n) + 1));
    vsnprintf(large, size_t(n) + 1, format, args);
    append(large, size_t(n));
    free(large);
}

const char* String::cstr() noexcept {
    append('\0');
    removeLast();
    return ptr();
}

void debugLogf(const char* format, ...) noexcept {
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    puts(buffer);
}

}  // namespace brumo
