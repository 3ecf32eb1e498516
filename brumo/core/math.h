// Numeric helpers: phase reduction, the locale-free number reader, and
// locale-free number formatting.
//
// The reader and the formatter never depend on the process locale: the
// decimal separator is always "." (a host running with a comma locale reads
// and writes the same texts as one in the C locale).
//
// Threads: any; no state.
#pragma once

#include <cstddef>

namespace brumo {

// IEEE partial remainder of x by the float nearest to 2 pi, computed in x87
// extended precision: the result is in [-pi, pi] for every |x| below
// 2^63 x 2 pi; larger magnitudes are only partly reduced.
float normalizePhase(float x) noexcept;

// Reads a number from the start of text: skips tab, line feed, form feed,
// carriage return and space; an optional sign; with allowFloat the words
// "inf", "infinity" and "nan" (any case); "0x"/"0X" and hexadecimal digits,
// or decimal digits; with allowFloat a "." fraction and an exponent ("e" for
// decimal, "p" for hexadecimal, power of 10 or 2). Without allowFloat the
// result is limited to [-2147483648, 2147483647]. A text without a number
// reads as 0. *end (if not null) receives the position after the last
// character consumed; *error (if not null) is set to false.
double stb__clex_parse_number_literal(const char* text, const char** end, bool* error,
                                      bool allowFloat) noexcept;

// snprintf of one double with a printf format ("%2.2f", "%g", ...) whose
// decimal separator is always ".", whatever the locale. Returns what snprintf
// returns for the C locale text (the length it wanted), or -1.
int formatDoubleLocaleFree(char* buffer, size_t size, const char* format, double value) noexcept;

}  // namespace brumo
