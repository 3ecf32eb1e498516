// Pins the base64 codec to RFC 4648: the standard and URL-safe alphabets,
// padding, and the refusal of every malformed text the state restore path
// may be handed.
#include "brumo/core/base64.h"

#include <gtest/gtest.h>

#include <string>

using brumo::Vec;

namespace {

std::string encode(const std::string& bytes, char c62 = '+', char c63 = '/') {
    Vec<uint8_t> out;
    brumo::encodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, c62, c63);
    return std::string(reinterpret_cast<const char*>(out.ptr()), out.length());
}

// Decoded bytes, or "<error:N>" with N the bytes kept before the faulty quad.
std::string decode(const std::string& text, char c62 = '+', char c63 = '/') {
    Vec<uint8_t> out;
    out.append(0xEE);  // must be emptied first
    bool error = true;
    brumo::decodeBase64(text.data(), text.size(), out, c62, c63, &error);
    std::string bytes(reinterpret_cast<const char*>(out.ptr()), out.length());
    if (error) return "<error:" + std::to_string(out.length()) + ">";
    return bytes;
}

}  // namespace

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, AllByteValuesRoundTripInBothAlphabets) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
    for (size_t n = 0; n <= bytes.size(); n += 37) {
        const std::string part = bytes.substr(0, n);
        const std::string text = encode(part);
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(decode(text), part);
    }
    // 0xFB 0xFF encodes to values 62 and 63: the caller's characters.
    EXPECT_EQ(encode("\xFB\xFF"), "+/8=");
    EXPECT_EQ(encode("\xFB\xFF", '-', '_'), "-_8=");
    EXPECT_EQ(decode("-_8=", '-', '_'), "\xFB\xFF");
    EXPECT_EQ(decode("-_8="), "<error:0>");  // not in the standard alphabet
}

TEST(Base64, RefusesMalformedText) {
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"Zm9", "<error:0>"},                                         // length not a multiple of 4
        {"Zm9vY", "<error:0>"},       {"=m9v", "<error:0>"},          // '=' first
        {"Z=9v", "<error:0>"},                                        // '=' second
        {"Zg=v", "<error:0>"},                                        // '=' third, not followed by '='
        {"Zg==Zm9v", "<error:0>"},                                    // padded quad that is not the last
        {"Zm8=Zm9v", "<error:0>"},    {"Zm9vZm8=Zg==", "<error:3>"},  // quads before the fault are kept
        {"Zm9v Zg=", "<error:3>"},                                    // whitespace is not skipped
        {"Zm9\xC3\xA9", "<error:0>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.text), c.result) << c.text;
    }
    // Nor is an embedded NUL.
    EXPECT_EQ(decode(std::string("Zm9v\0Zg=", 8)), "<error:3>");
}

TEST(Base64, IgnoresBitsBelowTheLastByteOfAPaddedQuad) {
    EXPECT_EQ(decode("Zh=="), "f");  // 'h' carries non-zero low bits
    EXPECT_EQ(decode("Zm9="), "fo");
}
