// Phase reduction and the locale-free number reader and formatter.
#include "brumo/core/math.h"

#include <langinfo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace brumo {

float normalizePhase(float x) noexcept {
    long double value = x;
    const long double twoPi = 6.2831854820251465L;  // the float nearest to 2 pi
    // One fprem1: st(0) = IEEE partial remainder of st(0) by st(1).
    asm("fprem1" : "+t"(value) : "u"(twoPi));
    return static_cast<float>(value);
}

namespace {

bool isBlank(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

int digitValue(char c, int base) noexcept {
    int d;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else
        return -1;
    return d;
}

char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Case-insensitive match of a lower-case word at p.
bool matchesWord(const char* p, const char* word) noexcept {
    // Stops at the first mismatch, so a terminating zero in the text ends the comparison before
    // anything beyond it is read.
    for (; *word != 0; ++p, ++word)
        if (lower(*p) != *word) return false;
    return true;
}

double powerBySquaring(double base, unsigned exponent) noexcept {
    double result = 1.0;
    while (exponent != 0) {
        if (exponent & 1) result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

}  // namespace

double stb__clex_parse_number_literal(const char* text, const char** end, bool* error,
                                      bool allowFloat) noexcept {
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        negative = true;
        ++p;
    }

    double value = 0.0;
    bool done = false;
    if (allowFloat) {
        if (matchesWord(p, "inf")) {
            // "infinity" consumes 8 characters; "infin" reads as infinity with only "inf"
            // consumed.
            p += matchesWord(p + 3, "inity") ? 8 : 3;
            value = std::numeric_limits<double>::infinity();
            done = true;
        } else if (matchesWord(p, "nan")) {
            p += 3;
            value = std::numeric_limits<double>::quiet_NaN();
            done = true;
        }
    }

    if (!done) {
        int base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
        // Digits accumulate in the chosen base: "0x1F" gives 1 x 16 + 15 = 31.
        for (int d; (d = digitValue(*p, base)) >= 0; ++p) value = value * base + d;

        if (allowFloat) {
            if (*p == '.') {
                ++p;
                double fraction = 0.0;
                double divisor = 1.0;
                // The fraction is read as an integer over a power of the base: "2.375" gives 375 /
                // 1000.
                for (int d; (d = digitValue(*p, base)) >= 0; ++p) {
                    fraction = fraction * base + d;
                    divisor *= base;
                }
                value += fraction / divisor;
            }
            // In hexadecimal 'e' is a digit, so the exponent is marked by 'p' and scales by 2:
            // "0x1.8p3" gives (1 + 8/16) x 2^3 = 12.
            const char exponentLetter = base == 10 ? 'e' : 'p';
            if (lower(*p) == exponentLetter) {
                ++p;
                bool negativeExponent = false;
                if (*p == '+') {
                    ++p;
                } else if (*p == '-') {
                    negativeExponent = true;
                    ++p;
                }
                // Saturate: beyond this every power is already 0 or infinity.
                unsigned exponent = 0;
                for (; *p >= '0' && *p <= '9'; ++p)
                    if (exponent < 100000) exponent = exponent * 10 + unsigned(*p - '0');
                const double power = powerBySquaring(base == 10 ? 10.0 : 2.0, exponent);
                // A large exponent makes power infinite, so a negative exponent gives 0 and a
                // positive one gives infinity (or NaN when value is 0).
                value = negativeExponent ? value / power : value * power;
            }
        }
    }

    if (negative) value = -value;
    // Without allowFloat no '.' is consumed, so "1.5" reads as 1 with *end on the '.';
    // "3000000000" reads as 2147483647.
    if (!allowFloat) {
        if (value > 2147483647.0) value = 2147483647.0;
        if (value < -2147483648.0) value = -2147483648.0;
    }
    if (end != nullptr) *end = p;
    if (error != nullptr) *error = false;
    return value;
}

int formatDoubleLocaleFree(char* buffer, size_t size, const char* format, double value) noexcept {
    // Large enough for any double in "%f" (309 integer digits) with a
    // precision the parameters use; longer output is cut like snprintf.
    char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // snprintf writes the current locale's decimal separator, which the code below turns back into
    // '.'.
    int n = snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
    if (n < 0) return -1;
    // When snprintf was cut short, only the 511 characters actually in text count.
    size_t length = size_t(n) < sizeof text ? size_t(n) : sizeof text - 1;

    // The locale's radix text (MT-safe: a pointer into the locale data).
    const char* radix = nl_langinfo(RADIXCHAR);
    // For example, in a comma locale "%2.2f" of 3.5 gives "3,50", which becomes "3.50".
    if (radix != nullptr && radix[0] != 0 && strcmp(radix, ".") != 0) {
        const size_t radixLength = strlen(radix);
        char* at = strstr(text, radix);
        if (at != nullptr) {
            *at = '.';
            // Moves the tail, including the terminating zero, left by radixLength - 1 bytes; a
            // one-byte radix moves nothing.
            memmove(at + 1, at + radixLength, length - size_t(at - text) - radixLength + 1);
            length -= radixLength - 1;
            // Keeps the return value equal to the length of the '.' text.
            n -= int(radixLength - 1);
        }
    }
    // With size 0 nothing is written and only the length is returned, as with snprintf.
    if (size != 0) {
        const size_t copied = length < size - 1 ? length : size - 1;
        memcpy(buffer, text, copied);
        buffer[copied] = 0;
    }
    return n;
}

}  // namespace brumo
