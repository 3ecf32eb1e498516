// Pins the client's construction order, the block splitting of
// processAudioFromHost (including hosts that pass more than they announced),
// resetFromHost, the host command and editor plumbing, and the MIDI road.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <vector>

#include "brumo/client/editor_fixture.h"

using namespace brumo;
using namespace testing_client;

namespace {

// Lets a unique_ptr release a TestClient through destroyAndFree, which every test in this file
// uses to tear a client down, instead of through plain delete.
struct ClientDeleter {
    void operator()(TestClient* c) const { destroyAndFree(c); }
};
using ClientPtr = std::unique_ptr<TestClient, ClientDeleter>;

// The Options are moved into makeTestClient, so a caller's copy is left unspecified; with no
// argument the default Options apply.
ClientPtr make(Options o = {}) {
    return ClientPtr(makeTestClient(std::move(o)));
}

// Two host channels of `frames` samples each, and the pointer arrays the
// binding would pass.
struct Buffers {
    // Each channel gets one sample more than the block, so the BeforeAnyReset test can check that
    // the sample at index `frames` is never written. The output vectors start as a copy of the
    // inputs, so they have the same sizes.
    explicit Buffers(int32_t frames) : in(2, std::vector<float>(size_t(frames) + 1)), out(in) {
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[size_t(c)].data();
            outPtr[c] = out[size_t(c)].data();
        }
    }
    std::vector<std::vector<float>> in, out;
    // processAudioFromHost may move these arrays forward as it splits a block, so tests compare
    // chunk pointers with in[c].data() and out[c].data(), never with these.
    float* inPtr[2];
    float* outPtr[2];
};

// Records the last size asked for and always agrees to resizes. It reports DAW 7 and the plugin
// format it was built with; the edit and automation calls do nothing.
class FakeHost : public IHostCommand {
public:
    explicit FakeHost(PluginFormat f) : format(f) {}
    void beginParamEdit(int32_t) override {}
    void paramAutomate(int32_t, float) override {}
    void endParamEdit(int32_t) override {}
    bool requestResize(int32_t w, int32_t h) override {
        lastW = w;
        lastH = h;
        return true;
    }
    bool notifyResized() override { return true; }
    DAW getDAW() override { return 7; }
    PluginFormat getPluginFormat() override { return format; }
    PluginFormat format;
    int32_t lastW = 0, lastH = 0;
};

}  // namespace

TEST(Client, ConstructionRunsTheHooksInOrderAndRecordsTheDefaults) {
    auto c = make();
    const std::vector<std::string> expected = {"info",      "legalIO",   "parameters",
                                               "maxFrames", "saveState", "presets"};
    // Only the first six hooks are pinned; construction may run more after them.
    ASSERT_GE(c->hookOrder.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(c->hookOrder.begin(), c->hookOrder.begin() + 6), expected);

    EXPECT_STREQ(c->info.pluginName, "Test Plugin");
    EXPECT_EQ(c->numParams(), 8);
    for (int32_t i = 0; i < c->numParams(); ++i) EXPECT_EQ(c->param(i)->client(), c.get());
    EXPECT_EQ(c->param(8), nullptr);
    EXPECT_EQ(c->param(-1), nullptr);
    EXPECT_EQ(c->_maxFramesInProcess, 512);
    EXPECT_EQ(c->presetBank->numPresets(), 2);
    EXPECT_EQ(c->presetBank->currentPreset, 0);
    ASSERT_EQ(c->defaultState.length(), 4u);
    EXPECT_EQ(c->defaultState[0], 'X');
    EXPECT_TRUE(c->midiInputQueue.empty());
    EXPECT_EQ(c->midiInputQueue.heap.capacity(), 3u);
    EXPECT_EQ(c->graphics, nullptr);
    EXPECT_EQ(c->graphicsAvailable.load(), 0);
    EXPECT_EQ(c->hostCommand, nullptr);
}

// The maxima are taken per side across all configurations: {0,2} and {4,1} give 4 inputs and 2
// outputs, which no single configuration has. An empty list gives 0 and 0.
TEST(Client, LargestChannelCountsComeFromTheConfigurations) {
    struct Case {
        std::vector<LegalIO> ios;
        int32_t maxIn, maxOut;
    };
    const Case cases[] = {
        {{{1, 1}, {2, 2}}, 2, 2},
        {{}, 0, 0},
        {{{0, 2}, {4, 1}}, 4, 2},
    };
    for (const Case& k : cases) {
        Options o;
        o.legalIOs = k.ios;
        auto c = make(o);
        EXPECT_EQ(c->maxInputs, k.maxIn);
        EXPECT_EQ(c->maxOutputs, k.maxOut);
        EXPECT_EQ(c->legalIOs.length(), k.ios.size());
    }
}

// packed() is major*65536 + minor*256 + patch. For example, {1,2,0} gives 65536 + 512 = 66048, and
// {3,255,254} gives 196608 + 65280 + 254 = 0x3FFFE. A major above 255 simply fills the higher
// bits.
TEST(Client, PluginVersionPacksAsInTheStateChunk) {
    // One byte each for minor and patch, the rest for major. (The text form
    // is pinned where it is made, in the CLAP descriptor.)
    EXPECT_EQ((PluginVersion{1, 2, 0}.packed()), 66048u);
    EXPECT_EQ((PluginVersion{0, 0, 7}.packed()), 7u);
    EXPECT_EQ((PluginVersion{3, 255, 254}.packed()), 0x3FFFEu);
    EXPECT_EQ((PluginVersion{300, 0, 1}.packed()), 300u * 65536u + 1u);
}

// With the default 512 chunk limit, 1300 frames split as 512, 512 and 276. Chunk i starts at time
// 1000 + 512*i and at pointer offset 512*i.
TEST(Client, BlocksAreSplitIntoChunksWithAdvancingPointersAndTime) {
    auto c = make();
    c->resetFromHost(44100, 4096, 2, 2);
    Buffers b(1300);
    TimeInfo t;
    t.timeInSamples = 1000;
    c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, 1300, t);

    ASSERT_EQ(c->chunks.size(), 3u);
    const int32_t frames[] = {512, 512, 276};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c->chunks[i].frames, frames[i]);
        EXPECT_EQ(c->chunks[i].timeInSamples, 1000 + 512 * int64_t(i));
        EXPECT_EQ(c->chunks[i].firstInput, b.in[0].data() + 512 * i);
        EXPECT_EQ(c->chunks[i].firstOutput, b.out[0].data() + 512 * i);
    }
    // The caller's pointers end past the block.
    EXPECT_EQ(b.inPtr[1], b.in[1].data() + 1300);
    EXPECT_EQ(b.outPtr[1], b.out[1].data() + 1300);
}

TEST(Client, WholeBlocksAndEmptyBlocks) {
    struct Case {
        int32_t maxFramesInProcess;
        bool doNotSplit;
        int32_t frames;
        std::vector<int32_t> expected;
    };
    // Under splitting, a block of 0 frames makes no call. Both unsplit paths (no limit, or
    // doNotSplit) make exactly one call with 0 frames. A negative block makes no call on any path.
    const Case cases[] = {
        {512, true, 300, {300}},                         // doNotSplit passes the block whole
        {0, false, 1300, {1300}},                        // no limit: whole
        {512, false, 0, {}},                             // splitting: 0 frames, no call
        {0, false, 0, {0}},                              // no limit: one call with 0 frames
        {512, true, 0, {0}},      {512, false, -5, {}},  // negative block: nothing
        {0, true, -5, {}},
    };
    for (const Case& k : cases) {
        Options o;
        o.maxFramesInProcess = k.maxFramesInProcess;
        auto c = make(o);
        c->resetFromHost(48000, 2048, 2, 2);
        Buffers b(2048);
        float* before = b.inPtr[0];
        c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, k.frames, TimeInfo{}, k.doNotSplit);
        std::vector<int32_t> got;
        for (auto& ch : c->chunks) got.push_back(ch.frames);
        EXPECT_EQ(got, k.expected) << "limit " << k.maxFramesInProcess << " frames " << k.frames;
        // Only a split block moves the caller's pointers; a block handed over whole, or one with
        // no call, leaves them where they were.
        if (k.expected.size() <= 1) {
            EXPECT_EQ(b.inPtr[0], before) << "a whole block advances nothing";
        }
    }
}

// 3*256 + 232 = 1000. The frames prepared by the last reset bound every chunk even when the limit
// is 0 or doNotSplit is set. Times start at the default TimeInfo position and advance by each
// chunk's frames.
TEST(Client, NeverHandsMoreFramesThanTheLastResetPreparedFor) {
    // A host that announces 256 frames and then passes 1000: with a 512
    // limit, with no limit and with doNotSplit, every chunk stays <= 256.
    struct Case {
        int32_t maxFramesInProcess;
        bool doNotSplit;
    };
    for (const Case k : {Case{512, false}, Case{0, false}, Case{512, true}, Case{0, true}}) {
        Options o;
        o.maxFramesInProcess = k.maxFramesInProcess;
        auto c = make(o);
        c->resetFromHost(48000, 256, 2, 2);
        EXPECT_EQ(c->preparedFrames(), 256);
        Buffers b(1000);
        TimeInfo t;
        c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, 1000, t, k.doNotSplit);
        std::vector<int32_t> got;
        int64_t expectedTime = 0;
        for (auto& ch : c->chunks) {
            got.push_back(ch.frames);
            EXPECT_EQ(ch.timeInSamples, expectedTime);
            expectedTime += ch.frames;
        }
        EXPECT_EQ(got, (std::vector<int32_t>{256, 256, 256, 232}));
    }
}

// The fixed seed makes the 300 rounds reproducible. The limit is drawn from {0,1,7,512}, the
// announced size from 1..2048 and the block from 0..4999 frames, and doNotSplit is drawn at
// random.
TEST(Client, RandomBlocksAreCoveredExactlyByBoundedChunks) {
    // Whatever the host announces and passes: the chunks are contiguous,
    // cover the block exactly, carry contiguous transport positions and
    // never exceed the chunk limit or what the last reset prepared for.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        Options o;
        o.maxFramesInProcess = std::array<int32_t, 4>{0, 1, 7, 512}[rng() % 4];
        auto c = make(o);
        const int32_t announced = int32_t(rng() % 2048) + 1;
        const int32_t frames = int32_t(rng() % 5000);
        const bool doNotSplit = rng() % 2;
        c->resetFromHost(48000, announced, 2, 2);
        Buffers b(frames);
        TimeInfo t;
        t.timeInSamples = 12345;
        c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, frames, t, doNotSplit);

        // The bound is the announced size, lowered to the chunk limit only when that limit is
        // positive, since 0 means no limit.
        int32_t bound = announced;
        if (o.maxFramesInProcess > 0 && o.maxFramesInProcess < bound) bound = o.maxFramesInProcess;
        int64_t covered = 0;
        for (const ChunkCall& ch : c->chunks) {
            ASSERT_LE(ch.frames, bound);
            ASSERT_EQ(ch.timeInSamples, 12345 + covered);
            ASSERT_EQ(ch.firstInput, b.in[0].data() + covered);
            ASSERT_EQ(ch.firstOutput, b.out[0].data() + covered);
            covered += ch.frames;
        }
        // A 0-frame block passes both when no chunk is made and when one 0-frame chunk is made,
        // because either way the frames covered add up to 0.
        ASSERT_EQ(covered, frames) << "limit " << o.maxFramesInProcess << " announced " << announced;
    }
}

TEST(Client, ResetPassesTheSmallerOfHostBlockAndChunkLimit) {
    struct Case {
        int32_t maxFramesInProcess, hostMaxFrames, expected;
    };
    // The reset receives min(host block, limit), with a limit of 0 ignored. A host block of 0 or
    // below becomes 1, so {512,0} and {0,-7} both give 1.
    const Case cases[] = {
        {512, 4096, 512}, {512, 256, 256}, {0, 4096, 4096}, {512, 0, 1},  // a block size below 1 counts as 1
        {0, -7, 1},
    };
    for (const Case& k : cases) {
        Options o;
        o.maxFramesInProcess = k.maxFramesInProcess;
        auto c = make(o);
        c->resetFromHost(44100, k.hostMaxFrames, 2, 2);
        ASSERT_EQ(c->resets.size(), 1u);
        EXPECT_EQ(c->resets[0].maxFrames, k.expected);
        EXPECT_EQ(c->resets[0].sampleRate, 44100);
        EXPECT_EQ(c->resets[0].numInputs, 2);
    }
}

TEST(Client, ResetToOneFrameProcessesFrameByFrame) {
    auto c = make();
    // A host block of 0 prepares for 1 frame, so the 5-frame block below becomes five 1-frame
    // chunks despite the 512 chunk limit.
    c->resetFromHost(44100, 0, 2, 2);
    Buffers b(5);
    c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, 5, TimeInfo{});
    ASSERT_EQ(c->chunks.size(), 5u);
    for (auto& ch : c->chunks) EXPECT_EQ(ch.frames, 1);
}

TEST(Client, BeforeAnyResetNothingIsProcessedAndOutputsAreSilent) {
    auto c = make();
    Buffers b(64);
    for (auto& ch : b.out) std::fill(ch.begin(), ch.end(), 7.0f);
    // Without a reset no chunk runs, but the first 64 output samples are still zeroed over the 7.0
    // fill; the extra sample at index 64 keeps its 7.0.
    c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, 64, TimeInfo{});
    EXPECT_TRUE(c->chunks.empty());
    for (auto& ch : b.out)
        for (int i = 0; i < 64; ++i) ASSERT_EQ(ch[size_t(i)], 0.0f);
    EXPECT_EQ(b.out[0][64], 7.0f) << "nothing past the block is touched";
}

TEST(Client, HostCommandPlumbing) {
    auto c = make();
    // With no host command set, both requests fail; once one is set, they are passed to it.
    EXPECT_FALSE(c->requestResize(100, 100));
    EXPECT_FALSE(c->notifyResized());

    FakeHost host(PluginFormat::clap);
    c->setHostCommand(&host);
    EXPECT_TRUE(c->requestResize(640, 480));
    EXPECT_EQ(host.lastW, 640);
    EXPECT_TRUE(c->notifyResized());
    EXPECT_EQ(c->getDAW(), 7);
    EXPECT_EQ(c->getPluginFormat(), PluginFormat::clap);
    // Setting a CLAP host leaves the 512 chunk limit unchanged.
    EXPECT_EQ(c->_maxFramesInProcess, 512);
}

TEST(Client, FormatOneCapsTheChunkLimitAt512) {
    struct Case {
        PluginFormat format;
        int32_t limit, expected;
    };
    // Only PluginFormat::other caps the limit: 0 (no limit) and 4096 both become 512, while 256
    // stays. LV2 and CLAP keep the value they were given, including 0.
    const Case cases[] = {
        {PluginFormat::other, 0, 512}, {PluginFormat::other, 4096, 512}, {PluginFormat::other, 256, 256},
        {PluginFormat::lv2, 0, 0},     {PluginFormat::clap, 4096, 4096},
    };
    for (const Case& k : cases) {
        Options o;
        o.maxFramesInProcess = k.limit;
        auto c = make(o);
        FakeHost host(k.format);
        c->setHostCommand(&host);
        EXPECT_EQ(c->_maxFramesInProcess, k.expected);
    }
}

TEST(Client, SetParameterFromHostIgnoresUnknownIndices) {
    auto c = make();
    // Index 4 is valid and moves to 0.25. This makes the starting values differ from one another
    // before the out-of-range indices are tried.
    c->setParameterFromHost(4, 0.25f);
    EXPECT_DOUBLE_EQ(c->param(4)->getNormalized(), 0.25);
    std::vector<double> before;
    for (int32_t i = 0; i < c->numParams(); ++i) before.push_back(c->param(i)->getNormalized());
    // No index may land on a parameter, wrapped or clamped: each of them
    // would move under one of the two values.
    for (int32_t index : {8, 9, 16, -1, -8, INT32_MAX, INT32_MIN})
        for (float v : {0.3f, 0.9f}) {
            c->setParameterFromHost(index, v);
            for (int32_t i = 0; i < c->numParams(); ++i)
                EXPECT_EQ(c->param(i)->getNormalized(), before[size_t(i)]) << "index " << index << " moved " << i;
        }
}

// Before creation, acquiring yields null. Creation happens once and sets the flag to 1. Acquiring
// is exclusive until releaseGraphics is called. Destroying the client destroys the editor exactly
// once.
TEST(Client, EditorIsMadeOnceAndSharedThroughTheFlag) {
    std::atomic<int> destroyed{0};
    EditorClient* c = Client::create<EditorClient>(&destroyed);
    EXPECT_EQ(c->tryAcquireGraphics(), nullptr) << "no editor yet";
    IGraphics* g = c->createGraphicsLazily();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(c->createGraphicsLazily(), g);
    EXPECT_EQ(c->created, 1);
    EXPECT_EQ(c->graphicsAvailable.load(), 1);

    EXPECT_EQ(c->tryAcquireGraphics(), g);
    EXPECT_EQ(c->tryAcquireGraphics(), nullptr) << "held: a second try fails at once";
    c->releaseGraphics();
    EXPECT_EQ(c->tryAcquireGraphics(), g);
    c->releaseGraphics();
    destroyAndFree(c);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(Client, ClientWithoutEditorAnswersNull) {
    auto c = make();
    // Without an editor, lazy creation answers null and the availability flag stays 0.
    EXPECT_EQ(c->createGraphicsLazily(), nullptr);
    EXPECT_EQ(c->graphicsAvailable.load(), 0);
}

TEST(ClientMidi, SentMessagesLeaveInTheChunkThatCoversThem) {
    Options o;
    o.sendsMIDI = true;
    auto c = make(o);
    c->resetFromHost(48000, 2048, 2, 2);
    // Sent from the second chunk (frames 512..1023) at offset 10, and from
    // the first chunk at offset 600 (due in the second chunk as well).
    c->toSend = {{1, MidiMessage{10, 0x90, 60, 100}}, {0, MidiMessage{600, 0x80, 61, 0}}};
    Buffers b(1300);
    c->takeMIDIFromUI();
    c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, 1300, TimeInfo{});
    ASSERT_EQ(c->midiOutputForBuffer.length(), 2u);
    EXPECT_EQ(c->midiOutputForBuffer[0].offset, 522);
    EXPECT_EQ(c->midiOutputForBuffer[0].data1, 60);
    EXPECT_EQ(c->midiOutputForBuffer[1].offset, 600);
    EXPECT_EQ(c->midiOutputForBuffer[1].status, 0x80);
    // The output queue's frame count advances by the whole 1300-frame block.
    EXPECT_EQ(c->midiOutputQueue.framesElapsed, 1300);
}

TEST(ClientMidi, EditorMessagesReachTheOutputQueueOnTheNextBuffer) {
    Options o;
    o.sendsMIDI = true;
    auto c = make(o);
    c->resetFromHost(48000, 512, 2, 2);
    Buffers b(512);
    // A first 100-frame buffer runs before the editor sends, so the messages below can only leave
    // with the next buffer.
    c->processAudioFromHost(b.inPtr, 2, b.outPtr, 2, 100, TimeInfo{});
    const MidiMessage fromUI[] = {{5, 0xB0, 7, 64}, {0, 0xB0, 7, 65}};
    c->sendMIDIMessagesFromUI(fromUI, 2);
    // takeMIDIFromUI moves the two editor messages into the output queue. The 50-frame buffer then
    // hands them out ordered by offset, the 0 (data2 65) before the 5, whatever order they were
    // sent in.
    c->takeMIDIFromUI();
    EXPECT_EQ(c->midiOutputQueue.size(), 2);
    Buffers b2(512);
    c->processAudioFromHost(b2.inPtr, 2, b2.outPtr, 2, 50, TimeInfo{});
    ASSERT_EQ(c->midiOutputForBuffer.length(), 2u);
    EXPECT_EQ(c->midiOutputForBuffer[0].data2, 65);
    EXPECT_EQ(c->midiOutputForBuffer[0].offset, 0);
    EXPECT_EQ(c->midiOutputForBuffer[1].offset, 5);

    // The next buffer starts empty.
    c->takeMIDIFromUI();
    EXPECT_EQ(c->midiOutputForBuffer.length(), 0u);
}

TEST(ClientMidi, HostMessagesAreHandedOutPerChunk) {
    auto c = make();
    c->resetFromHost(48000, 512, 2, 2);
    // Messages are queued out of order. The first 256-frame request returns only offset 10. The
    // second returns offset 300 shifted back by the 256 frames already consumed, giving 44.
    c->enqueueMIDIFromHost({300, 0x90, 1, 1});
    c->enqueueMIDIFromHost({10, 0x90, 2, 1});
    auto& first = c->getNextMidiMessages(256);
    ASSERT_EQ(first.length(), 1u);
    EXPECT_EQ(first[0].data1, 2);
    EXPECT_EQ(first[0].offset, 10);
    auto& second = c->getNextMidiMessages(256);
    ASSERT_EQ(second.length(), 1u);
    EXPECT_EQ(second[0].offset, 300 - 256);
    // A reset empties the host input queue and sets its frame count back to 0.
    c->resetFromHost(48000, 512, 2, 2);
    EXPECT_TRUE(c->midiInputQueue.empty());
    EXPECT_EQ(c->midiInputQueue.framesElapsed, 0);
}

TEST(ClientMidi, AClientThatSendsNoMidiIgnoresEditorMessages) {
    auto c = make();
    const MidiMessage m{0, 0x90, 1, 1};
    // With sendsMIDI false, the editor's messages are dropped before they reach midiFromUI.
    c->sendMIDIMessagesFromUI(&m, 1);
    EXPECT_EQ(c->midiFromUI.length(), 0u);
}
