// Pins the floating-point guard's set and restore, phase reduction, and the
// locale-free number reader and formatter against a table of texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "brumo/core/fpcontrol.h"
#include "brumo/core/math.h"
#include "support/comma_locale.h"

using namespace brumo;

namespace {

// Kept out of line and opaque so that the product is computed at run time,
// under the mode in force.
__attribute__((noinline)) float tinyProduct(float a, float b) {
    // The empty inline asm marks both operands as read and rewritten in SSE registers, so the
    // compiler cannot fold the multiply into a constant and the product is computed under whatever
    // mode is in force.
    asm volatile("" : "+x"(a), "+x"(b));
    return a * b;
}

TEST(FPEnvironmentGuard, SetsAndRestores) {
    const uint32_t hostMXCSR = getSSEControlState();
    const uint16_t hostControlWord = getFPUControlState();
    setSSEControlState(0x1F80);
    setFPUControlState(0x027F);                         // double precision: differs from the guard's
    // 1e-30 times 1e-10 is 1e-40, below the smallest normal float (about 1.18e-38), so the result
    // is a denormal and stays nonzero while denormals are kept.
    EXPECT_NE(tinyProduct(1e-30f, 1e-10f), 0.0f);       // a denormal survives
    const uint32_t beforeEntry = getSSEControlState();  // with the flags just raised
    {
        FPEnvironmentGuard guard;
        EXPECT_EQ(getSSEControlState(), 0x9FFFu);
        EXPECT_EQ(getFPUControlState(), 0x037F);
        // The same product now comes back as exactly zero, showing that the guard's mode flushes
        // denormals.
        EXPECT_EQ(tinyProduct(1e-30f, 1e-10f), 0.0f);  // flushed to zero
        {
            FPEnvironmentGuard nested;  // nested entries restore the outer mode
        }
        // The nested guard has been destroyed by now, and the outer guard's mode must still be the
        // one in force.
        EXPECT_EQ(getSSEControlState(), 0x9FFFu);
    }
    // Leaving the guard restores the exact state saved on entry, including any flags raised before
    // it.
    EXPECT_EQ(getSSEControlState(), beforeEntry);
    // Only the low six bits differ from the mode set earlier; they are the flags raised by the
    // denormal product.
    EXPECT_EQ(beforeEntry & 0xFFC0u, 0x1F80u);
    EXPECT_EQ(getFPUControlState(), 0x027F);
    // Puts back the host's modes so that later tests do not run under the values this test set.
    setSSEControlState(hostMXCSR);
    setFPUControlState(hostControlWord);
}

TEST(NormalizePhase, Table) {
    const float pi = 3.14159265f;
    struct Case {
        float x, expected;
    } cases[] = {
        {7.0f, 0.7168147f}, {3.5f, -2.7831853f}, {-pi / 2, -pi / 2}, {0.0f, 0.0f}, {1000.0f, 0.9735084f},
    };
    // Worked values: 7 - 2π = 0.7168147, 3.5 - 2π = -2.7831853, and 1000 - 159·2π ≈ 0.9735.
    for (const Case& c : cases) EXPECT_NEAR(normalizePhase(c.x), c.expected, 2e-6f) << c.x;
    // Sweeps about 162 values across ±1e6; every result must lie within the float value of π.
    for (float x = -1e6f; x < 1e6f; x += 12345.678f) {
        const float r = normalizePhase(x);
        ASSERT_LE(std::fabs(r), 3.1415927f) << x;
    }
}

struct ReadCase {
    const char* text;
    bool allowFloat;
    double expected;
    // Counts the characters from the start of text to the returned end pointer, including leading
    // blanks and any sign.
    int consumed;
};

TEST(NumberReader, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    // Integer mode stops at a '.' or 'p' and saturates to the int32 range while still consuming
    // every digit. An exponent marker or sign with no digits after it is still consumed, and "
    // +xyz" consumes its blanks and sign while yielding 0.
    const ReadCase cases[] = {
        {"  -12.5e1xyz", true, -125.0, 9},
        {"0x1Fp2", true, 124.0, 6},
        {"0x1Fp2", false, 31.0, 4},
        {"InFiNiTy", true, inf, 8},
        {"-inf!", true, -inf, 4},
        {"infinite", true, inf, 3},
        {"inf", false, 0.0, 0},
        {"0x1F", false, 31.0, 4},
        {"99999999999", false, 2147483647.0, 11},
        {"-99999999999", false, -2147483648.0, 12},
        {".5", true, 0.5, 2},
        {"abc", true, 0.0, 0},
        {"  +xyz", true, 0.0, 3},
        {"\v1", true, 0.0, 0},  // vertical tab is not a blank
        {"12abc", false, 12.0, 2},
        {"12.75", false, 12.0, 2},
        {"0x.8", true, 0.5, 4},
        {"1e", true, 1.0, 2},
        {"1e-", true, 1.0, 3},
        {"25e-2", true, 0.25, 5},
        {"632.46", true, 632.46, 6},
        {"1e400", true, inf, 5},
        {"1e99999999999999", true, inf, 16},
        {"-4.0", true, -4.0, 4},
    };
    for (const ReadCase& c : cases) {
        const char* end = nullptr;
        // Starting from true proves that the reader writes false on every listed input.
        bool error = true;
        const double v = stb__clex_parse_number_literal(c.text, &end, &error, c.allowFloat);
        EXPECT_EQ(v, c.expected) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
        EXPECT_FALSE(error);
    }
    // Null end and error pointers are accepted.
    const double nan = stb__clex_parse_number_literal("NaN", nullptr, nullptr, true);
    EXPECT_TRUE(std::isnan(nan));
}

TEST(NumberReader, IgnoresCommaLocale) {
    testsupport::CommaLocale comma;
    if (!comma.active) GTEST_SKIP() << "no comma locale available";
    EXPECT_EQ(stb__clex_parse_number_literal("632.46", nullptr, nullptr, true), 632.46);
    char text[32];
    // 632.456 rounds to "632.46", and the return value is its length, 6.
    EXPECT_EQ(formatDoubleLocaleFree(text, sizeof text, "%2.2f", 632.456), 6);
    EXPECT_STREQ(text, "632.46");
    formatDoubleLocaleFree(text, sizeof text, "%2.1f", -4.0);
    EXPECT_STREQ(text, "-4.0");
    formatDoubleLocaleFree(text, sizeof text, "%g", 0.25);
    EXPECT_STREQ(text, "0.25");
    // Cut like snprintf: 3 bytes hold two characters and the zero.
    EXPECT_EQ(formatDoubleLocaleFree(text, 3, "%2.2f", 1.5), 4);
    // The return value is 4, the length of the full text "1.50", not of the shortened "1.".
    EXPECT_STREQ(text, "1.");
}

TEST(FormatLocaleFree, CLocaleAndLimits) {
    char text[8];
    // 1e300 printed as "%2.2f" takes 301 digits plus ".00", 304 characters in all; the 8-byte
    // buffer keeps 7 of them and the terminator.
    EXPECT_EQ(formatDoubleLocaleFree(text, sizeof text, "%2.2f", 1e300), 304);
    EXPECT_EQ(strlen(text), 7u);
    formatDoubleLocaleFree(text, sizeof text, "%2.1f", -std::numeric_limits<double>::infinity());
    EXPECT_STREQ(text, "-inf");
    // A zero size writes nothing but still reports the full length of "1.00".
    EXPECT_EQ(formatDoubleLocaleFree(text, 0, "%2.2f", 1.0), 4);
}

}  // namespace
