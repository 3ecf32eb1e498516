// Pins the state chunk byte for byte, the reader's order and refusals on
// damaged or hostile chunks (nothing past the end, only finite values,
// clamped into [0, 1]), and the presets of the bank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "brumo/client/test_client.h"

using namespace brumo;
using namespace testing_client;

namespace {

// Lets unique_ptr release clients through destroyAndFree.
struct ClientDeleter {
    void operator()(TestClient* c) const { destroyAndFree(c); }
};
using ClientPtr = std::unique_ptr<TestClient, ClientDeleter>;
ClientPtr make() {
    return ClientPtr(makeTestClient());
}

// Builds chunks field by field.
struct ChunkBuilder {
    std::vector<uint8_t> bytes;
    // Every multi-byte field is written little-endian. Floats are written as their IEEE bit
    // pattern, copied with memcpy.
    ChunkBuilder& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    ChunkBuilder& u32(uint32_t x) {
        return raw({uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    }
    ChunkBuilder& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    // Magic, version, reserved, plug-in version, preset, N.
    ChunkBuilder& header(int32_t version, int32_t preset, int32_t n) {
        raw({0x0B, 0x20, 0xBA, 0x92});
        return u32(uint32_t(version)).u32(0).u32(66048).u32(uint32_t(preset)).u32(uint32_t(n));
    }
};

uint32_t readU32(const uint8_t* p) {
    // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does
    // not shift into the sign bit of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

std::vector<double> values(TestClient& c) {
    std::vector<double> v;
    for (int32_t i = 0; i < c.numParams(); ++i) v.push_back(c.param(i)->getNormalized());
    return v;
}

// Accepts and ignores every edit call, so that parameter edit brackets have a host to talk to.
class FakeHost : public IHostCommand {
public:
    void beginParamEdit(int32_t) override {}
    void paramAutomate(int32_t, float) override {}
    void endParamEdit(int32_t) override {}
    bool requestResize(int32_t, int32_t) override { return false; }
    bool notifyResized() override { return false; }
    DAW getDAW() override { return 0; }
    PluginFormat getPluginFormat() override { return PluginFormat::clap; }
};

}  // namespace

TEST(StateChunk, WrittenLayoutByteForByte) {
    auto c = make();
    c->param(4)->setFromHost(0.5);
    c->presetBank->currentPreset = 1;
    Vec<uint8_t> v;
    c->presetBank->writeStateChunk(v);

    // The chunk is 24 header bytes (six 32-bit words), 8 float values, a 4-byte state size and 4
    // state bytes, 64 in all. The state is 'X' followed by the client's extra state.
    ASSERT_EQ(v.length(), 24u + 4 * 8 + 4 + 4);
    const uint8_t* p = v.ptr();
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0x0B, 0x20, 0xBA, 0x92}));
    EXPECT_EQ(readU32(p + 4), 1u);
    EXPECT_EQ(readU32(p + 8), 0u);
    EXPECT_EQ(readU32(p + 12), 66048u);
    EXPECT_EQ(readU32(p + 16), 1u);
    EXPECT_EQ(readU32(p + 20), 8u);
    for (int i = 0; i < 8; ++i) {
        const float expected = float(c->param(i)->getNormalized());
        uint32_t bits;
        std::memcpy(&bits, &expected, 4);
        EXPECT_EQ(readU32(p + 24 + 4 * i), bits) << "value " << i;
    }
    EXPECT_EQ(readU32(p + 56), 4u);
    EXPECT_EQ(std::vector<uint8_t>(p + 60, p + 64), (std::vector<uint8_t>{'X', 1, 2, 3}));
}

TEST(StateChunk, AppendingKeepsWhatTheVectorHeld) {
    auto c = make();
    // 5000 extra bytes force the vector to reallocate while the chunk is appended.
    c->extraState.assign(5000, 7);  // makes the vector grow while the state is appended
    Vec<uint8_t> v;
    const uint8_t prefix[] = {0xAA, 0xBB, 0xCC};
    v.append(prefix, 3);
    c->presetBank->writeStateChunk(v);
    EXPECT_EQ(v[0], 0xAA);
    EXPECT_EQ(v[2], 0xCC);
    EXPECT_EQ(v[3], 0x0B);
    // The chunk starts at offset 3, after the prefix. Its state-size word holds 5001: 'X' plus the
    // 5000 extra bytes.
    EXPECT_EQ(readU32(v.ptr() + 3 + 56), 5001u);
    EXPECT_EQ(v.length(), 3u + 60 + 5001);
}

TEST(StateChunk, RoundTripRestoresPresetValuesAndExtraState) {
    auto source = make();
    const double set[] = {0.0, 1.0, 1.0, 0.3, 0.125, 0.9, 0.75, 0.0};
    for (int i = 0; i < 8; ++i) source->param(i)->setFromHost(set[i]);
    source->presetBank->currentPreset = 1;
    source->extraState = {42, 43};
    Vec<uint8_t> v;
    source->presetBank->writeStateChunk(v);

    auto target = make();
    bool error = true;
    target->presetBank->loadStateChunk(v.ptr(), v.length(), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(target->presetBank->currentPreset, 1);
    const auto a = values(*source), b = values(*target);
    // Values travel as 32-bit floats, hence the 1e-6 tolerance.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], 1e-6) << "parameter " << i;
    ASSERT_EQ(target->loadedStates.size(), 1u);
    // loadState receives only the extra bytes, without the leading 'X'.
    EXPECT_EQ(target->loadedStates[0], (std::vector<uint8_t>{42, 43}));
}

// Each case: a chunk, whether it must be refused, the preset index and the
// number of leading values it must have applied, and whether the extra state
// must have reached loadState.
TEST(StateChunk, ReaderCasesTable) {
    const float v[10] = {1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f};
    auto values10 = [&](ChunkBuilder& b, int n) -> ChunkBuilder& {
        for (int i = 0; i < n; ++i) b.f32(v[i]);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
        bool error;
        int32_t preset;  // expected current preset afterwards
        int applied;     // leading parameters changed to v[i]
        int loadCalls;   // calls of loadState
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, ChunkBuilder b, bool error, int32_t preset, int applied, int loadCalls) {
        cases.push_back({what, b.bytes, error, preset, applied, loadCalls});
    };
    {
        ChunkBuilder b;
        // Among the cases: values are applied as they are read, so a chunk cut after 3 values is
        // refused but keeps those 3. Values beyond the parameter count are skipped. Version 0
        // chunks have no state size, and loadState is not called for them. A negative version
        // reads as version 1. A bad magic or version, an out-of-range preset index or a cut header
        // is refused before anything changes.
        add("whole chunk", values10(b.header(1, 1, 8), 8).u32(2).raw({'X', 5}), false, 1, 8, 1);
    }
    {
        ChunkBuilder b;
        add("more values than parameters", values10(b.header(1, 1, 10), 10).u32(0), false, 1, 8, 1);
    }
    {
        ChunkBuilder b;
        add("fewer values than parameters", values10(b.header(1, 1, 5), 5).u32(0), false, 1, 5, 1);
    }
    {
        ChunkBuilder b;
        add("version 0 has no extra state", values10(b.header(0, 1, 8), 8), false, 1, 8, 0);
    }
    {
        ChunkBuilder b;
        add("negative version reads as 1", values10(b.header(-1, 1, 8), 8).u32(1).raw({'X'}), false, 1, 8, 1);
    }
    {
        ChunkBuilder b;
        add("trailing bytes ignored", values10(b.header(1, 1, 8), 8).u32(1).raw({'X', 1, 2, 3}), false, 1, 8,
            1);
    }
    {
        ChunkBuilder b;
        add("version 2 refused", values10(b.header(2, 1, 8), 8).u32(0), true, 0, 0, 0);
    }
    {
        ChunkBuilder b;
        b.header(1, 1, 8);
        // Corrupts only the first magic byte.
        b.bytes[0] = 0x92;
        add("wrong magic", values10(b, 8).u32(0), true, 0, 0, 0);
    }
    {
        ChunkBuilder b;
        add("preset index past the bank", values10(b.header(1, 2, 8), 8).u32(0), true, 0, 0, 0);
    }
    {
        ChunkBuilder b;
        add("negative preset index", values10(b.header(1, -1, 8), 8).u32(0), true, 0, 0, 0);
    }
    {
        ChunkBuilder b;
        add("cut after the 3rd value", values10(b.header(1, 1, 8), 3).raw({1, 2}), true, 1, 3, 0);
    }
    {
        ChunkBuilder b;
        add("state size beyond the chunk", values10(b.header(1, 1, 8), 8).u32(3).raw({'X', 1}), true, 1, 8,
            0);
    }
    {
        ChunkBuilder b;
        // 0xFFFFFFFF is a negative size when read as int32_t and must be refused, not taken as a
        // huge length.
        add("negative state size", values10(b.header(1, 1, 8), 8).u32(0xFFFFFFFF).raw({'X'}), true, 1, 8, 0);
    }
    {
        ChunkBuilder b;
        add("state refused by the plug-in", values10(b.header(1, 1, 8), 8).u32(1).raw({'Y'}), true, 1, 8, 1);
    }
    {
        ChunkBuilder b;
        add("huge N, few bytes", values10(b.header(1, 1, 0x7FFFFFFF), 2), true, 1, 2, 0);
    }
    {
        ChunkBuilder b;
        add("missing state size", values10(b.header(1, 1, 8), 8), true, 1, 8, 0);
    }
    {
        ChunkBuilder b;
        add("negative N: no values", b.header(1, 1, -4).u32(0), false, 1, 0, 1);
    }
    {
        ChunkBuilder b;
        add("three bytes", b.raw({0x0B, 0x20, 0xBA}), true, 0, 0, 0);
    }
    {
        ChunkBuilder b;
        add("header cut in the reserved words", b.raw({0x0B, 0x20, 0xBA, 0x92}).u32(1).u32(0), true, 0, 0, 0);
    }
    add("empty", ChunkBuilder{}, true, 0, 0, 0);

    for (const Case& k : cases) {
        auto c = make();
        const auto before = values(*c);
        // Starts with the opposite of the expected result, so the test only passes if the reader
        // writes the flag.
        bool error = !k.error;
        c->presetBank->loadStateChunk(k.chunk.data(), k.chunk.size(), &error);
        EXPECT_EQ(error, k.error) << k.what;
        EXPECT_EQ(c->presetBank->currentPreset, k.preset) << k.what;
        EXPECT_EQ(c->loadStateCalls, k.loadCalls) << k.what;
        const auto after = values(*c);
        for (int i = 0; i < 8; ++i) {
            const double expected = i < k.applied ? double(v[i]) : before[size_t(i)];
            EXPECT_NEAR(after[size_t(i)], expected, 1e-6) << k.what << ", parameter " << i;
        }
    }
}

TEST(StateChunk, NonFiniteValuesAreSkippedAndOthersClamped) {
    auto c = make();
    const auto before = values(*c);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ChunkBuilder b;
    // NaN and both infinities are skipped and keep their old values. Finite values are clamped:
    // 2.5 → 1, -3 → 0, 1e30 → 1. -0.0 stays 0 and 0.5 stays 0.5.
    b.header(1, 0, 8).f32(nan).f32(inf).f32(-inf).f32(2.5f).f32(-3.0f).f32(1e30f).f32(-0.0f).f32(0.5f).u32(0);
    bool error = true;
    c->presetBank->loadStateChunk(b.bytes.data(), b.bytes.size(), &error);
    EXPECT_FALSE(error);
    const auto after = values(*c);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_DOUBLE_EQ(after[3], 1.0);  // 2.5 -> 1
    EXPECT_DOUBLE_EQ(after[4], 0.0);  // -3 -> 0
    EXPECT_NEAR(after[5], 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(after[6], 0.0);
    EXPECT_NEAR(after[7], 0.5, 1e-9);
    for (double x : after) EXPECT_TRUE(std::isfinite(x));
}

TEST(StateChunk, AValueTheUserHoldsIsKept) {
    auto c = make();
    FakeHost host;
    c->setHostCommand(&host);
    Parameter* mix = c->param(4);
    // Parameter 4 is held inside an edit bracket while the chunk loads. It keeps the user's 0.2,
    // while the others take the chunk's 0.9.
    mix->beginParamEdit();
    mix->setNormalized(0.2);
    ChunkBuilder b;
    b.header(1, 0, 8);
    for (int i = 0; i < 8; ++i) b.f32(0.9f);
    b.u32(1).raw({'X'});
    bool error = true;
    c->presetBank->loadStateChunk(b.bytes.data(), b.bytes.size(), &error);
    mix->endParamEdit();
    EXPECT_FALSE(error);
    EXPECT_NEAR(mix->getNormalized(), 0.2, 1e-9);
    EXPECT_NEAR(c->param(5)->getNormalized(), 0.9, 1e-6);
}

TEST(Presets, DefaultPresetHoldsTheDefaultsAndTheDefaultState) {
    auto c = make();
    Preset* d = c->presetBank->preset(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name(), "Default");
    ASSERT_EQ(d->normalizedValues.length(), 8u);
    // Defaults are stored as floats, so they are compared after the same narrowing.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d->normalizedValues[size_t(i)], float(c->param(i)->getNormalizedDefault())) << i;
    ASSERT_EQ(d->stateData.length(), 4u);
    EXPECT_EQ(d->stateData[0], 'X');
    // The bank holds two presets: indices 2 and -1 return null.
    EXPECT_EQ(c->presetBank->preset(2), nullptr);
    EXPECT_EQ(c->presetBank->preset(-1), nullptr);
}

TEST(Presets, PresetValuesAreClampedAndFinite) {
    const float in[] = {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    // The constructor clamps -1 → 0 and 2 → 1 and turns NaN into 0. A null state of length 0 gives
    // an empty stateData.
    Preset* p = mallocNew<Preset>("P", in, 4, nullptr, 0);
    EXPECT_EQ(p->normalizedValues[0], 0.0f);
    EXPECT_EQ(p->normalizedValues[1], 1.0f);
    EXPECT_EQ(p->normalizedValues[2], 0.0f);
    EXPECT_EQ(p->normalizedValues[3], 0.25f);
    EXPECT_EQ(p->stateData.length(), 0u);
    destroyAndFree(p);
}

TEST(Presets, LoadingAPresetKeepsTheLiveStateInTheCurrentOne) {
    auto c = make();
    c->param(4)->setFromHost(0.4);
    c->extraState = {77};
    // Before switching, the live values and state are stored into the current preset 0. Preset 1
    // then applies its own values, and its state reaches loadState.
    c->presetBank->loadPresetFromHost(1);
    EXPECT_EQ(c->presetBank->currentPreset, 1);
    EXPECT_NEAR(c->param(4)->getNormalized(), 0.25, 1e-6);
    EXPECT_NEAR(c->param(7)->getNormalized(), 1.0, 1e-6);
    ASSERT_EQ(c->loadedStates.size(), 1u);
    EXPECT_EQ(c->loadedStates[0], (std::vector<uint8_t>{9, 8}));

    // Preset 0 now holds the state we left.
    Preset* kept = c->presetBank->preset(0);
    EXPECT_NEAR(kept->normalizedValues[4], 0.4f, 1e-6);
    EXPECT_EQ(std::vector<uint8_t>(kept->stateData.begin(), kept->stateData.end()),
              (std::vector<uint8_t>{'X', 77}));
    c->presetBank->loadPresetFromHost(0);
    EXPECT_NEAR(c->param(4)->getNormalized(), 0.4, 1e-6);

    // An index outside the bank changes neither the current preset nor the values.
    c->presetBank->loadPresetFromHost(5);  // outside the bank: nothing
    EXPECT_EQ(c->presetBank->currentPreset, 0);
}
