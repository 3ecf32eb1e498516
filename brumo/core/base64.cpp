/*
 * Converts bytes to base64 text and back, with the characters for the values 62 and 63 supplied by
 * the caller. The encoder turns each three bytes into four 6-bit symbols through symbol(), then
 * pads one or two leftover bytes with '='. The decoder maps each character through sextetOf, turns
 * every quad of four sextets back into one to three bytes, and stops at the first malformed quad.
 */
#include "brumo/core/base64.h"

namespace brumo {

namespace {

// Indexed by the 6-bit value 0..61; symbol() handles 62 and 63 itself.
const char kLettersAndDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// 6-bit value of one character, -1 for '=' and -2 for a character outside
// the alphabet. Letters and digits come first, so a caller who picks a letter
// for 62 or 63 gets the fixed meaning of that letter.
int sextetOf(char c, char char62, char char63) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == char62) return 62;
    if (c == char63) return 63;
    if (c == '=') return -1;
    return -2;
}

}  // namespace

void encodeBase64(const uint8_t* data, size_t size, Vec<uint8_t>& out, char char62, char char63) {
    out.clear();
    auto symbol = [&](unsigned v) -> uint8_t {
        if (v < 62) return static_cast<uint8_t>(kLettersAndDigits[v]);
        return static_cast<uint8_t>(v == 62 ? char62 : char63);
    };
    size_t i = 0;
    // For example 'M','a','n' (0x4D, 0x61, 0x6E) split into the sextets 19, 22, 5 and 46, giving
    // "TWFu".
    for (; i + 3 <= size; i += 3) {
        const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        out.append(symbol(b0 >> 2));
        out.append(symbol(((b0 & 3) << 4) | (b1 >> 4)));
        out.append(symbol(((b1 & 15) << 2) | (b2 >> 6)));
        out.append(symbol(b2 & 63));
    }
    const size_t rest = size - i;
    // One leftover byte fills two sextets whose low 4 bits are zero: 0x4D gives 19 and 16, so
    // "TQ==".
    if (rest == 1) {
        const unsigned b0 = data[i];
        out.append(symbol(b0 >> 2));
        out.append(symbol((b0 & 3) << 4));
        out.append('=');
        out.append('=');
    } else if (rest == 2) {
        const unsigned b0 = data[i], b1 = data[i + 1];
        out.append(symbol(b0 >> 2));
        out.append(symbol(((b0 & 3) << 4) | (b1 >> 4)));
        out.append(symbol((b1 & 15) << 2));
        out.append('=');
    }
}

void decodeBase64(const char* text, size_t length, Vec<uint8_t>& out, char char62, char char63, bool* error) {
    out.clear();
    *error = false;
    // Zero length passes this check and yields empty output with no error.
    if (length % 4 != 0) {
        *error = true;
        return;
    }
    for (size_t q = 0; q < length; q += 4) {
        const bool lastQuad = q + 4 == length;
        int s[4];
        for (int k = 0; k < 4; ++k) {
            s[k] = sextetOf(text[q + k], char62, char63);
            if (s[k] == -2) {
                *error = true;
                return;
            }
        }
        // '=' is never allowed in the first two places, so a quad always yields at least one byte.
        if (s[0] < 0 || s[1] < 0) {
            *error = true;
            return;
        }
        const unsigned bits12 = (unsigned(s[0]) << 6) | unsigned(s[1]);
        if (s[2] < 0) {
            // "xx==": one byte, only as the very last quad.
            if (!lastQuad || s[3] != -1) {
                *error = true;
                return;
            }
            // Keeps the top 8 of the 12 bits: "TQ==" gives 19 << 6 | 16 = 1232, and 1232 >> 4 =
            // 0x4D.
            out.append(static_cast<uint8_t>(bits12 >> 4));
        } else if (s[3] < 0) {
            // "xxx=": two bytes, only as the very last quad.
            if (!lastQuad) {
                *error = true;
                return;
            }
            // 18 bits hold two bytes plus 2 padding bits, which the >> 2 drops.
            const unsigned bits18 = (bits12 << 6) | unsigned(s[2]);
            out.append(static_cast<uint8_t>(bits18 >> 10));
            out.append(static_cast<uint8_t>((bits18 >> 2) & 0xFF));
        } else {
            const unsigned bits24 = (bits12 << 12) | (unsigned(s[2]) << 6) | unsigned(s[3]);
            out.append(static_cast<uint8_t>(bits24 >> 16));
            out.append(static_cast<uint8_t>((bits24 >> 8) & 0xFF));
            out.append(static_cast<uint8_t>(bits24 & 0xFF));
        }
    }
}

}  // namespace brumo
