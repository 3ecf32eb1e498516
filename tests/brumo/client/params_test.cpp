// Pins the value maps, texts and edit brackets of every parameter kind,
// including the refusal of NaN and infinite input and locale-free texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "brumo/core/nogc.h"
#include "params_fixture.h"
#include "support/comma_locale.h"

using namespace brumo;
using namespace paramtest;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text of the parameter's current value, written into a 128-byte buffer.
std::string text(Parameter& p) {
    char buffer[128];
    p.toStringN(buffer, sizeof buffer);
    return buffer;
}

// Text for an arbitrary normalised value, without changing the parameter's own value.
std::string textOf(Parameter& p, double normalized) {
    char buffer[128];
    p.stringFromNormalizedValue(normalized, buffer, sizeof buffer);
    return buffer;
}

TEST(BoolParameter, MapsAndTexts) {
    BoolParameter p(0, "On", true);
    EXPECT_TRUE(p.value());
    EXPECT_EQ(p.getNormalized(), 1.0);
    EXPECT_EQ(text(p), "yes");
    p.setNormalized(0.49);
    EXPECT_FALSE(p.value());
    EXPECT_EQ(textOf(p, 0.5), "yes");
    EXPECT_EQ(textOf(p, 0.4999), "no");
    double n = 0.5;
    EXPECT_TRUE(p.normalizedValueFromString("yes", &n));
    EXPECT_EQ(n, 1.0);
    EXPECT_TRUE(p.normalizedValueFromString("no", &n));
    EXPECT_EQ(n, 0.0);
    for (const char* refused : {"Yes", "yes ", "", "1", "nope"}) {
        EXPECT_FALSE(p.normalizedValueFromString(refused, &n)) << refused;
        EXPECT_TRUE(std::isnan(n));
    }
    EXPECT_TRUE(p.isDiscrete());
}

// Range 0 to 10, so the plain value is n·10 rounded half away from zero. For example 0.25 → 2.5 →
// 3, 0.15 → 1.5 → 2 and 0.149 → 1.49 → 1. Values outside [0, 1] clamp: 1.7 → 10 and -0.3 → 0.
TEST(IntegerParameter, RoundsHalfAwayAndClamps) {
    IntegerParameter p(3, "Steps", "", 0, 10, 4);
    struct Case {
        double n;
        int32_t v;
    } cases[] = {{0.25, 3}, {0.24, 2}, {0.15, 2}, {0.149, 1}, {1.7, 10},
                 {-0.3, 0}, {0.0, 0},  {1.0, 10}, {0.95, 10}, {0.949, 9}};
    for (const Case& c : cases) {
        p.setNormalized(c.n);
        EXPECT_EQ(p.value(), c.v) << c.n;
    }
    // Negative ranges round away from zero: -2.5 -> -3.
    IntegerParameter q(0, "Offset", "st", -5, 5, 0);
    // -5 + 0.25·10 = -2.5 rounds to -3, and -3 maps back to (-3 + 5) / 10 = 0.2.
    q.setNormalized(0.25);
    EXPECT_EQ(q.value(), -3);
    EXPECT_EQ(text(q), "-3");
    EXPECT_EQ(textOf(q, 0.75), "3");
    EXPECT_DOUBLE_EQ(q.getNormalized(), 0.2);
    // Default clamped at construction.
    IntegerParameter r(0, "R", "", 1, 3, 9);
    EXPECT_EQ(r.value(), 3);
    EXPECT_EQ(r.getNormalizedDefault(), 1.0);
}

// Every text is accepted and the number read is clamped to 0 to 10. Leading spaces are skipped and
// hex is read, so "  -0x1F" gives -31 → 0. Trailing letters stop the reading, so "12abc" gives 12
// → 1.0. Text with no digits reads as 0. "+3.9" gives 0.3, so the fraction is dropped, not
// rounded.
TEST(IntegerParameter, ReadsTexts) {
    IntegerParameter p(0, "Steps", "", 0, 10, 4);
    struct Case {
        const char* text;
        double n;
    } cases[] = {
        {"  -0x1F", 0.0}, {"12abc", 1.0}, {"letters", 0.0},        {"5", 0.5},
        {"0x5", 0.5},     {"+3.9", 0.3},  {"99999999999999", 1.0},
    };
    for (const Case& c : cases) {
        double n = kNaN;
        EXPECT_TRUE(p.normalizedValueFromString(c.text, &n)) << c.text;
        EXPECT_DOUBLE_EQ(n, c.n) << c.text;
    }
}

// A text of 127 characters ("7" followed by spaces) reads as 7 → 0.7. One more character makes it
// refused, and n becomes NaN.
TEST(NumericParameters, TextLengthLimit) {
    IntegerParameter i(0, "I", "", 0, 10, 0);
    LinearFloatParameter f(1, "F", "", 0.0, 10.0, 0.0);
    std::string length127 = "7" + std::string(126, ' ');
    std::string length128 = length127 + " ";
    for (Parameter* p : {static_cast<Parameter*>(&i), static_cast<Parameter*>(&f)}) {
        double n = kNaN;
        EXPECT_TRUE(p->normalizedValueFromString(length127.c_str(), &n));
        EXPECT_DOUBLE_EQ(n, 0.7);
        EXPECT_FALSE(p->normalizedValueFromString(length128.c_str(), &n));
        EXPECT_TRUE(std::isnan(n));
    }
}

// The index maps to index / (count − 1). So 0.5·2 = 1 gives "Hard", and 0.2·2 = 0.4 rounds to 0,
// giving "Soft". A 3-byte buffer truncates "Fold" to "Fo" plus the terminator. Reading needs an
// exact, case-sensitive match with a whole label.
TEST(EnumParameter, LabelsAndTexts) {
    const char* labels[] = {"Soft", "Hard", "Fold"};
    EnumParameter p(2, "Mode", labels, 3, 7);
    EXPECT_EQ(p.value(), 2);  // default 7 clamped to the last label
    EXPECT_EQ(text(p), "Fold");
    EXPECT_EQ(textOf(p, 0.5), "Hard");
    EXPECT_EQ(textOf(p, 0.2), "Soft");
    char small[3];
    p.toStringN(small, sizeof small);
    EXPECT_STREQ(small, "Fo");
    double n = kNaN;
    EXPECT_TRUE(p.normalizedValueFromString("Hard", &n));
    EXPECT_EQ(n, 0.5);
    for (const char* refused : {"hard", "Har", "Hardy", ""})
        EXPECT_FALSE(p.normalizedValueFromString(refused, &n));
    // Labels are copies: the caller's storage may go away.
    char mutableLabel[] = "Temp";
    const char* one[] = {mutableLabel};
    EnumParameter single(0, "One", one, 1, 0);
    mutableLabel[0] = 'X';
    EXPECT_EQ(text(single), "Temp");
    EXPECT_EQ(single.getNormalized(), 0.0);  // a single value has no range
}

// 80 in 0 to 100 gives 0.8. Texts have two decimals, so 0.123456 → 12.3456 → "12.35".
// setNormalized and toNormalized both clamp values outside the range.
TEST(LinearFloatParameter, MapsClampedBothWays) {
    LinearFloatParameter p(0, "Mix", "%", 0.0, 100.0, 80.0);
    EXPECT_DOUBLE_EQ(p.getNormalized(), 0.8);
    EXPECT_EQ(text(p), "80.00");
    p.setNormalized(1.5);
    EXPECT_EQ(p.value(), 100.0);
    p.setNormalized(-1.0);
    EXPECT_EQ(p.value(), 0.0);
    EXPECT_EQ(p.toNormalized(250.0), 1.0);
    EXPECT_EQ(textOf(p, 0.123456), "12.35");
    EXPECT_FALSE(p.isDiscrete());
}

// Plain value = 20·1000^n, so n = 0.5 gives 20·31.6228 ≈ 632.456. toNormalized clamps below the
// minimum and above the maximum, while fromNormalized does not clamp (1.1 gives 20000·1000^0.1).
TEST(LogFloatParameter, Map) {
    LogFloatParameter p(0, "Cutoff", "Hz", 20.0, 20000.0, 1000.0);
    EXPECT_NEAR(p.fromNormalized(0.5), 632.456, 1e-3);
    EXPECT_NEAR(p.toNormalized(632.4555320336759), 0.5, 1e-12);
    EXPECT_EQ(p.toNormalized(10.0), 0.0);  // below min
    EXPECT_EQ(p.toNormalized(40000.0), 1.0);
    EXPECT_NEAR(p.fromNormalized(1.1), 20000.0 * std::pow(1000.0, 0.1), 1e-6);  // not clamped
    EXPECT_EQ(textOf(p, 0.5), "632.46");
    double n = kNaN;
    EXPECT_TRUE(p.normalizedValueFromString("632.46", &n));
    EXPECT_NEAR(n, 0.5, 1e-5);
    // Round trip of the default through its text and back.
    p.setNormalized(p.getNormalizedDefault());
    EXPECT_NEAR(p.value(), 1000.0, 1e-9);
}

// ln(v / min) / ln(max / min): the quotients are double divisions, only the
// logarithms (and their ratio) are taken in extended precision. Computed here
// from that formula; the cases are values where an extended division would
// differ in the last bit (10 / 0.1 is exactly 100 in double, not in extended).
TEST(LogFloatParameter, ToNormalizedDividesInDouble) {
    struct Case {
        double min, max, v;
    } cases[] = {
        {0.1, 10.0, 2.5},         {30.0, 15000.0, 50.0},   {30.0, 15000.0, 100.0},
        {30.0, 15000.0, 123.0},   {20.0, 20000.0, 632.46}, {20.0, 20000.0, 10.0},
        {20.0, 20000.0, 40000.0},
    };
    // Restates the expected formula with its final clamp to [0, 1]. The cases 10 and 40000 lie
    // outside the 20 to 20000 range to reach both ends of that clamp.
    auto literal = [](double min, double max, double v) {
        const long double ratio = std::log(static_cast<long double>(v / min));
        const long double range = std::log(static_cast<long double>(max / min));
        const double n = static_cast<double>(ratio / range);
        return n < 0.0 ? 0.0 : n > 1.0 ? 1.0 : n;
    };
    for (const Case& c : cases) {
        LogFloatParameter p(0, "Cutoff", "Hz", c.min, c.max, c.v);
        EXPECT_EQ(p.toNormalized(c.v), literal(c.min, c.max, c.v)) << c.min << " " << c.max << " " << c.v;
        EXPECT_EQ(p.getNormalizedDefault(), literal(c.min, c.max, c.v));
    }
    // A sweep over each range: every value agrees to the bit.
    for (const Case& c : {Case{0.1, 10.0, 0.0}, Case{30.0, 15000.0, 0.0}, Case{20.0, 20000.0, 0.0}}) {
        LogFloatParameter p(0, "Cutoff", "Hz", c.min, c.max, c.min);
        int mismatches = 0;
        double first = 0.0;
        // 2001 values spaced geometrically from min to max. mismatches++ == 0 records only the
        // first value that differs, for the failure message.
        for (int i = 0; i <= 2000; ++i) {
            const double v = c.min * std::pow(c.max / c.min, i / 2000.0);
            if (p.toNormalized(v) != literal(c.min, c.max, v) && mismatches++ == 0) first = v;
        }
        EXPECT_EQ(mismatches, 0) << c.min << " " << c.max << ", first at " << first;
    }
}

// The expected numbers fit dB = 24 + 20·log10(n²). For n = 0.5 this is 24 − 12.04 ≈ 11.96. For 0
// dB, n² = 10^(−24/20) ≈ 0.0631, so n ≈ 0.25119. n = 0 gives −inf, whose text is "-inf".
TEST(GainParameter, ShapeTwoWithMinusInfinity) {
    GainParameter p(0, "Gain", 24.0, -4.0, 2.0);
    EXPECT_STREQ(p.label(), "dB");
    EXPECT_STREQ(p.format(), "%2.1f");
    EXPECT_NEAR(p.toNormalized(-4.0), 0.19953, 1e-5);
    EXPECT_NEAR(p.toNormalized(0.0), 0.25119, 1e-5);
    EXPECT_NEAR(p.fromNormalized(0.5), 11.9588, 1e-4);
    EXPECT_EQ(p.fromNormalized(0.0), -kInf);
    EXPECT_EQ(p.toNormalized(-kInf), 0.0);
    EXPECT_EQ(text(p), "-4.0");
    p.setNormalized(0.0);  // minus infinity is the range's own end
    EXPECT_EQ(p.value(), -kInf);
    EXPECT_EQ(text(p), "-inf");
    EXPECT_EQ(p.getNormalized(), 0.0);
    p.setNormalized(1.2);  // not clamped: above the maximum
    EXPECT_GT(p.value(), 24.0);
    double n = kNaN;
    EXPECT_TRUE(p.normalizedValueFromString("-inf", &n));
    EXPECT_EQ(n, 0.0);
    EXPECT_TRUE(p.normalizedValueFromString("0", &n));
    EXPECT_NEAR(n, 0.25119, 1e-5);
}

TEST(FloatParameters, ZeroShowsWithoutSign) {
    // 0 dB goes through the gain map and back to a hair below zero.
    GainParameter out(0, "Output gain", 12.0, 0.0, 2.0);
    // Mapping 0 dB to normalised and back lands at or just below zero. Text formatting must still
    // print "0.0", not "-0.0".
    const double n = out.toNormalized(0.0);
    ASSERT_LE(out.fromNormalized(n), 0.0);
    EXPECT_EQ(textOf(out, n), "0.0");
    out.setNormalized(n);
    EXPECT_EQ(text(out), "0.0");
    // A default of -0.001 rounds to zero at two decimals and shows as "0.00". 0.49 gives -12 +
    // 0.49·24 = -0.24, a real negative value that keeps its sign.
    LinearFloatParameter eq(1, "Low Gain", "db", -12.0, 12.0, -0.001);
    EXPECT_EQ(text(eq), "0.00");
    EXPECT_EQ(textOf(eq, 0.49), "-0.24");  // real negative values keep their sign
    EXPECT_EQ(textOf(out, 0.0), "-inf");
}

// With shape 2 the plain value is 10·n², so 0.5 → 2.5 and back. n = 2 would give 40 but is clamped
// to 10.
TEST(PowFloatParameter, Map) {
    PowFloatParameter p(0, "Curve", "", 0.0, 10.0, 2.5, 2.0);
    EXPECT_DOUBLE_EQ(p.toNormalized(2.5), 0.5);
    EXPECT_DOUBLE_EQ(p.fromNormalized(0.5), 2.5);
    EXPECT_EQ(p.fromNormalized(2.0), 10.0);  // clamped
}

TEST(FloatParameters, RefuseNaNAndInfinity) {
    LinearFloatParameter lin(0, "Mix", "%", 0.0, 100.0, 80.0);
    LogFloatParameter log(1, "Cutoff", "Hz", 20.0, 20000.0, 1000.0);
    GainParameter gain(2, "Gain", 24.0, -4.0, 2.0);
    IntegerParameter integer(3, "Steps", "", 0, 10, 4);
    BoolParameter boolean(4, "On", true);
    Parameter* all[] = {&lin, &log, &gain, &integer, &boolean};
    // NaN and both infinities coming from the host leave each parameter's normalised value exactly
    // as it was.
    for (Parameter* p : all) {
        const double before = p->getNormalized();
        for (double bad : {kNaN, kInf, -kInf}) {
            p->setFromHost(bad);
            EXPECT_EQ(p->getNormalized(), before) << p->name() << " " << bad;
        }
    }
    // A finite normalised value whose plain value overflows is refused too.
    log.setNormalized(1e6);
    EXPECT_EQ(log.value(), 1000.0);
    // The square of -0.5 is 0.25, which gives a finite level.
    gain.setNormalized(-0.5);  // n^2 of a negative n: a finite level, kept as the map says
    EXPECT_TRUE(std::isfinite(gain.value()));
    // Texts that read as NaN.
    double n = 0.0;
    // "nan" is refused for the linear parameter. The logarithmic one refuses "-5" and "-inf" but
    // reads "inf" as the top of its range, 1.0. Text without a number is accepted as 0.
    EXPECT_FALSE(lin.normalizedValueFromString("nan", &n));
    EXPECT_TRUE(std::isnan(n));
    EXPECT_FALSE(log.normalizedValueFromString("-5", &n));
    EXPECT_FALSE(log.normalizedValueFromString("-inf", &n));
    EXPECT_TRUE(log.normalizedValueFromString("inf", &n));
    EXPECT_EQ(n, 1.0);
    EXPECT_TRUE(lin.normalizedValueFromString("no number", &n));  // reads as 0
    EXPECT_EQ(n, 0.0);
}

// What an editor hands the GUI setters beyond the ranges, on every kind of
// map: those whose own map clamps (linear, power), and those whose map runs
// past the range (logarithmic, gain) or reads a negative position as a
// positive one (gain and power square it). The value stays in range and at
// the nearer end; NaN changes nothing.
TEST(Parameters, GuiSettersKeepTheRange) {
    LinearFloatParameter lin(0, "Mix", "%", 0.0, 100.0, 80.0);
    LogFloatParameter log(1, "Cutoff", "Hz", 20.0, 20000.0, 1000.0);
    GainParameter gain(2, "Gain", 24.0, -4.0, 2.0);
    PowFloatParameter pow(3, "Curve", "", 0.0, 10.0, 2.5, 2.0);
    IntegerParameter integer(4, "Steps", "", 0, 10, 4);
    enum Setter { normalized, plain };
    const struct {
        Parameter* p;
        Setter setter;
        double in, expected;
    } cases[] = {
        {&lin, normalized, 7.0, 100.0},    {&lin, normalized, -1.0, 0.0},    {&lin, plain, 250.0, 100.0},
        {&lin, plain, -5.0, 0.0},          {&lin, normalized, kNaN, kNaN},   {&log, normalized, 1.5, 20000.0},
        {&log, normalized, -1.0, 20.0},    {&log, plain, 1e6, 20000.0},      {&log, plain, 1.0, 20.0},
        {&log, normalized, kNaN, kNaN},  {&gain, normalized, -0.5, -kInf}, {&gain, normalized, 1.5, 24.0},
        {&gain, plain, 100.0, 24.0},       {&gain, plain, kNaN, kNaN},       {&pow, normalized, -0.5, 0.0},
        {&pow, normalized, 2.0, 10.0},     {&pow, plain, 11.0, 10.0},        {&integer, normalized, 1.7, 10},
        {&integer, normalized, -0.5, 0},   {&integer, plain, 42, 10},        {&integer, plain, -3, 0},
        {&integer, normalized, kNaN, 4},  // the integer's default
    };
    for (const auto& c : cases) {
        c.p->setNormalized(c.p->getNormalizedDefault());  // each case starts at the default
        // Float kinds take double setters. The integer takes an int32_t plain setter, so its cases
        // go through the other branch.
        if (auto* f = dynamic_cast<FloatParameter*>(c.p)) {
            const double before = f->value();
            if (c.setter == normalized)
                f->setFromGUINormalized(c.in);
            else
                f->setPlainFromGUI(c.in);
            const double expected = std::isnan(c.expected) ? before : c.expected;  // NaN: unchanged
            EXPECT_EQ(f->value(), expected) << f->name() << (c.setter == plain ? " plain " : " ") << c.in;
        } else {
            auto* i = static_cast<IntegerParameter*>(c.p);
            if (c.setter == normalized)
                i->setFromGUINormalized(c.in);
            else
                i->setPlainFromGUI(int32_t(c.in));
            EXPECT_EQ(i->value(), int32_t(c.expected)) << i->name() << (c.setter == plain ? " plain " : " ") << c.in;
        }
    }
}

// The scope object switches to a locale with a decimal comma if one exists. Texts written and read
// must still use a point.
TEST(FloatParameters, TextsIgnoreCommaLocale) {
    testsupport::CommaLocale comma;
    if (!comma.active) GTEST_SKIP() << "no comma locale available";
    LogFloatParameter log(1, "Cutoff", "Hz", 20.0, 20000.0, 1000.0);
    GainParameter gain(2, "Gain", 24.0, -4.0, 2.0);
    EXPECT_EQ(textOf(log, 0.5), "632.46");
    EXPECT_EQ(text(gain), "-4.0");
    double n = kNaN;
    EXPECT_TRUE(log.normalizedValueFromString("632.46", &n));
    EXPECT_NEAR(n, 0.5, 1e-5);
    EXPECT_TRUE(gain.normalizedValueFromString("-4.0", &n));
    EXPECT_NEAR(n, 0.19953, 1e-5);
}

class ParameterEdits : public ::testing::Test {
protected:
    // The order matters: the host command is set before the parameter is attached, so that edit
    // calls reach the RecordingHost. TearDown removes the listener before the client is freed.
    void SetUp() override {
        client = Client::create<BareClient>();
        client->setHostCommand(&host);
        param.setClient(client);
        param.addListener(&listener);
    }
    void TearDown() override {
        param.removeListener(&listener);
        destroyAndFree(client);
    }
    RecordingHost host;
    BareClient* client = nullptr;
    LinearFloatParameter param{5, "Mix", "%", 0.0, 100.0, 80.0};
    CountingListener listener;
};

// An edit bracket drops host changes. The 0.9 sent during the edit leaves 25, and only the
// editor's change notifies the listener. The host receives begin, automate and end in that order,
// and editCount returns to 0.
TEST_F(ParameterEdits, HostChangeDuringEditIsDropped) {
    param.setFromHost(0.5);
    EXPECT_EQ(param.value(), 50.0);
    EXPECT_EQ(listener.changed, 1);

    param.beginParamEdit();
    param.setFromGUINormalized(0.25);
    param.setFromHost(0.9);  // the user holds the knob
    EXPECT_EQ(param.value(), 25.0);
    param.endParamEdit();
    EXPECT_EQ(listener.changed, 2);  // only the editor's change
    EXPECT_EQ(listener.beginEdit, 1);
    EXPECT_EQ(listener.endEdit, 1);
    EXPECT_EQ(param.editCount(), 0);
    const std::vector<std::string> expected = {"begin 5", "automate 5 0.250000", "end 5"};
    EXPECT_EQ(host.calls, expected);

    param.setFromHost(0.9);  // after the bracket: applied
    EXPECT_EQ(param.value(), 90.0);
}

TEST_F(ParameterEdits, PlainSettersAndHover) {
    IntegerParameter steps(1, "Steps", "", 0, 10, 4);
    BoolParameter on(2, "On", false);
    steps.setClient(client);
    on.setClient(client);
    // The plain GUI setters clamp (42 → 10) and report the stored normalised value to the host,
    // without begin or end calls. For steps, 0.25 is reported as 0.3, because 2.5 rounds to 3 and
    // 3 / 10 = 0.3.
    steps.setPlainFromGUI(42);
    EXPECT_EQ(steps.value(), 10);
    on.setPlainFromGUI(true);
    EXPECT_TRUE(on.value());
    param.setPlainFromGUI(param.defaultValue());
    EXPECT_EQ(param.value(), 80.0);
    steps.setFromGUINormalized(0.25);  // 2.5 rounds to 3
    EXPECT_EQ(steps.value(), 3);
    const std::vector<std::string> expected = {"automate 1 1.000000", "automate 2 1.000000",
                                               "automate 5 0.800000", "automate 1 0.300000"};
    EXPECT_EQ(host.calls, expected);
    param.beginParamHover();
    param.endParamHover();
    EXPECT_EQ(listener.beginHover, 1);
    EXPECT_EQ(listener.endHover, 1);
}

// Listeners are called in the order they were added, and a listener added twice is called twice.
// Removing one moves the last entry into its slot, so "abca" becomes "aac". Removing an absent
// listener changes nothing.
TEST(ParameterListeners, RemoveMovesLastIntoPlace) {
    LinearFloatParameter p(0, "Mix", "%", 0.0, 100.0, 80.0);
    struct Order : IParameterListener {
        std::string* log;
        char id;
        void onParameterChanged(Parameter*) override { *log += id; }
        void onBeginParameterEdit(Parameter*) override {}
        void onEndParameterEdit(Parameter*) override {}
        void onBeginParameterHover(Parameter*) override {}
        void onEndParameterHover(Parameter*) override {}
    };
    std::string log;
    Order a, b, c;
    a.log = b.log = c.log = &log;
    a.id = 'a';
    b.id = 'b';
    c.id = 'c';
    p.addListener(&a);
    p.addListener(&b);
    p.addListener(&c);
    p.addListener(&a);  // twice: called twice
    p.setFromHost(0.1);
    EXPECT_EQ(log, "abca");
    p.removeListener(&b);  // the last entry takes its place
    log.clear();
    p.setFromHost(0.2);
    EXPECT_EQ(log, "aac");
    p.removeListener(&b);  // absent: nothing
    EXPECT_EQ(p.numListeners(), 3u);
}

}  // namespace
