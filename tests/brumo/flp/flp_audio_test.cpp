// The FL Studio binding's audio road through a stand-in host: effect and
// generator renders of interleaved stereo (bypassed or not), resets on block
// size and rate changes with their latency report, host lengths beyond the
// announced block size, transport, MIDI in and out, voices as notes, and the
// "BFL0" state stream with short, foreign and lying streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/flp/flp_fixture.h"

namespace {

using namespace flp_testing;

using Calls = std::vector<std::vector<intptr_t>>;
using Frames = std::vector<float>;  // interleaved pairs

// Builds stereo frames whose values differ everywhere. The left channel climbs from 0 in steps of
// 0.001 and the right falls from -0.5 in steps of 0.002. Swapped channels, shifted frames or an
// unwritten sample therefore all fail an exact comparison.
Frames ramp(int32_t frames) {
    Frames f(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        f[size_t(i) * 2] = float(i) * 0.001f;
        f[size_t(i) * 2 + 1] = -float(i) * 0.002f - 0.5f;
    }
    return f;
}

// Views the vector's floats as the host's interleaved frame pointer. The vector must hold two
// floats per frame and must not be resized while a render uses it.
PWAV32FS frames(Frames& f) {
    return reinterpret_cast<PWAV32FS>(f.data());
}

TEST(FLRender, EffectDeinterleavesProcessesAndInterleaves) {
    Plugin p;
    Frames source = ramp(100);
    Frames destination(200, 9.0f);
    // The fixture client doubles every input sample, so an exact 2x of the source shows that
    // deinterleaving, processing and reinterleaving kept each sample in place. The 9.0 fill of the
    // destination would expose any frame left unwritten.
    p.plug->Eff_Render(frames(source), frames(destination), 100);
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(destination[i], 2.0f * source[i]) << i;
    // The first render makes the only reset, with the defaults in force before any block size or
    // rate message: 44100 Hz and 512 frames, with two channels each way.
    ASSERT_EQ(p.client->resets.size(), 1u);
    EXPECT_EQ(p.client->resets[0].sampleRate, 44100.0);
    EXPECT_EQ(p.client->resets[0].maxFrames, 512);
    EXPECT_EQ(p.client->resets[0].numInputs, 2);
    EXPECT_EQ(p.client->resets[0].numOutputs, 2);
    // The reported latency comes from the client's sampleRate / 1000, truncated: 44100 / 1000 =
    // 44.1 gives 44.
    EXPECT_EQ(p.host.callsTo(1), (Calls{{30, 0, 44}}));  // latency of 44100 Hz

    // In place, as hosts may call it.
    Frames inPlace = ramp(100);
    // Source and destination are one buffer here. The result is compared with the separate source
    // copy, which holds the same ramp values.
    p.plug->Eff_Render(frames(inPlace), frames(inPlace), 100);
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(inPlace[i], 2.0f * source[i]) << i;
}

TEST(FLRender, BypassCopiesTheSourceAndGeneratorsGetSilence) {
    Plugin p;
    p.plug->Dispatcher(11, 0, 0);  // disabled
    Frames source = ramp(64);
    Frames destination(128, 9.0f);
    // While disabled, the effect copies its source through unchanged and the client is never
    // called, so no chunk is recorded.
    p.plug->Eff_Render(frames(source), frames(destination), 64);
    EXPECT_EQ(destination, source);
    EXPECT_TRUE(p.client->chunks.empty());

    int32_t length = 64;
    // A disabled generator overwrites the buffer, which still holds the copied ramp, with zeros.
    p.plug->Gen_Render(frames(destination), length);
    EXPECT_EQ(destination, Frames(128, 0.0f));
    EXPECT_TRUE(p.client->chunks.empty());

    p.plug->Dispatcher(11, 0, 1);  // enabled again
    // Enabled again, the generator render reaches the client with no inputs. Each output sample is
    // then the fixture's 0.5 fill and the recorded input count is 0.
    p.plug->Gen_Render(frames(destination), length);
    EXPECT_EQ(destination, Frames(128, 0.5f));
    ASSERT_FALSE(p.client->inputCounts.empty());
    EXPECT_EQ(p.client->inputCounts.back(), 0);
}

TEST(FLRender, BlockSizeAndRateChangesResetOnceAndReportLatency) {
    Plugin p;
    Frames source = ramp(32);
    Frames destination(64);
    // Two renders with unchanged settings: only the first one resets.
    p.plug->Eff_Render(frames(source), frames(destination), 32);
    p.plug->Eff_Render(frames(source), frames(destination), 32);
    EXPECT_EQ(p.client->resets.size(), 1u);

    // After the 256-frame block message, the next render resets once with maxFrames 256. The rate
    // message then causes one more reset, at 96000 Hz, and the render after that causes none.
    p.plug->Dispatcher(3, 0, 256);
    p.plug->Eff_Render(frames(source), frames(destination), 32);
    p.plug->Dispatcher(4, 0, 96000);
    p.plug->Eff_Render(frames(source), frames(destination), 32);
    p.plug->Eff_Render(frames(source), frames(destination), 32);
    ASSERT_EQ(p.client->resets.size(), 3u);
    EXPECT_EQ(p.client->resets[1].sampleRate, 44100.0);
    EXPECT_EQ(p.client->resets[1].maxFrames, 256);
    EXPECT_EQ(p.client->resets[2].sampleRate, 96000.0);
    EXPECT_EQ(p.client->resets[2].maxFrames, 256);
    // Each reset reports latency again: 44 twice at 44100 Hz, then 96000 / 1000 = 96.
    EXPECT_EQ(p.host.callsTo(1), (Calls{{30, 0, 44}, {30, 0, 44}, {30, 0, 96}}));
    // The first buffer takes the announced 256 frames, although every render here was only 32
    // frames long.
    EXPECT_EQ(p.plug->buffers[0].length, 256u);
}

// The buffers hold the announced block size; a longer host buffer is
// rendered in pieces of at most that many frames (under the sanitizers an
// overrun would be caught here).
TEST(FLRender, LongerThanTheAnnouncedBlockIsRenderedInPieces) {
    Plugin p;
    // Announce 64-frame blocks, then hand the plug-in a 200-frame buffer.
    p.plug->Dispatcher(3, 0, 64);
    Frames source = ramp(200);
    Frames destination(400, 9.0f);
    p.plug->Eff_Render(frames(source), frames(destination), 200);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(destination[i], 2.0f * source[i]) << i;
    std::vector<int32_t> sizes;
    std::vector<int64_t> starts;
    for (const auto& c : p.client->chunks) {
        sizes.push_back(c.frames);
        starts.push_back(c.timeInSamples);
    }
    // 200 frames split as 64 + 64 + 64 + 8, the last piece taking the remainder 200 - 192.
    EXPECT_EQ(sizes, (std::vector<int32_t>{64, 64, 64, 8}));
    // Each piece's time starts where the previous piece ended, so the starts run 0, 64, 128, 192.
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 64, 128, 192}));

    int32_t length = 150;
    Frames generated(300, 9.0f);
    // The generator path splits too (150 = 64 + 64 + 22), and each piece fills its part with 0.5.
    p.plug->Gen_Render(frames(generated), length);
    EXPECT_EQ(generated, Frames(300, 0.5f));
}

TEST(FLRender, WithoutBuffersEffectsPassThroughAndGeneratorsAreSilent) {
    Plugin p;
    // A block size of 0 leaves the plug-in without buffers. buffers[2] has no data, effect renders
    // copy the source, generator renders write zeros, and the client sees no chunk.
    p.plug->Dispatcher(3, 0, 0);
    Frames source = ramp(40);
    Frames destination(80, 9.0f);
    p.plug->Eff_Render(frames(source), frames(destination), 40);
    EXPECT_EQ(destination, source);
    EXPECT_EQ(p.plug->buffers[2].data, nullptr);
    int32_t length = 40;
    p.plug->Gen_Render(frames(destination), length);
    EXPECT_EQ(destination, Frames(80, 0.0f));
    EXPECT_TRUE(p.client->chunks.empty());
}

TEST(FLRender, TransportTempoAndSongPosition) {
    Plugin p;
    // ProcessEvent 0 carries the tempo as float bits; the first recorded time shows 140.
    p.plug->ProcessEvent(0, bitsOf(140.0f), 0);
    // Dispatcher 12 with 1 appears as hostIsPlaying true in the next render.
    p.plug->Dispatcher(12, 0, 1);
    Frames source = ramp(50);
    Frames destination(100);
    p.plug->Eff_Render(frames(source), frames(destination), 50);
    p.plug->Eff_Render(frames(source), frames(destination), 50);
    ASSERT_EQ(p.client->times.size(), 2u);
    EXPECT_EQ(p.client->times[0].tempo, 140.0);
    EXPECT_TRUE(p.client->times[0].hostIsPlaying);
    EXPECT_EQ(p.client->times[0].timeInSamples, 0);
    // With no new position, the sample count advances by each render's 50 frames.
    EXPECT_EQ(p.client->times[1].timeInSamples, 50);

    // The song moved: ticks from the host times the tick scale.
    p.host.mixingTicks[0] = 250.0;
    // With 250 ticks from the host and a tick scale of 3, message 13 sets the position to 250 * 3
    // = 750 samples. Message 12 with 0 stops playback.
    p.plug->Dispatcher(20, 0, bitsOf(3.0f));
    p.plug->Dispatcher(13, 0, 0);
    p.plug->Dispatcher(12, 0, 0);
    p.plug->Eff_Render(frames(source), frames(destination), 50);
    p.plug->Eff_Render(frames(source), frames(destination), 50);
    EXPECT_EQ(p.client->times[2].timeInSamples, 750);
    EXPECT_FALSE(p.client->times[2].hostIsPlaying);
    // The count keeps running from the new position: 750 + 50 = 800.
    EXPECT_EQ(p.client->times[3].timeInSamples, 800);

    // A position that is no number leaves the count running.
    p.host.mixingTicks[0] = __builtin_nan("");
    p.plug->Dispatcher(13, 0, 0);
    p.plug->Eff_Render(frames(source), frames(destination), 50);
    // The count goes on from 800: 800 + 50 = 850.
    EXPECT_EQ(p.client->times[4].timeInSamples, 850);
}

TEST(FLMidi, MessagesInReachTheNextRenderAndOutputGoesToTheHost) {
    Options options;
    options.sendsMIDI = true;
    Plugin p(FLOptions{options});
    // Host MIDI words pack the status in the low byte, then data1, then data2. So 0x7F3C90 is
    // status 0x90, note 0x3C, velocity 0x7F.
    int32_t noteOn = 0x7F3C90;
    int32_t control = 0x044077B0;  // 0xB0 0x77 0x40; the high byte is ignored
    p.plug->MIDIIn(noteOn);
    p.plug->MIDIIn(control);
    // Messages wait in pendingMidi until the next render delivers them to the client.
    EXPECT_EQ(p.plug->pendingMidi.length(), 2u);

    // The client's outgoing messages are a note on, a program change, a system byte, a pitch bend
    // and a byte below 0x80.
    p.client->toSend = {{0, {0, 0x90, 60, 100}}, {0, {3, 0xC2, 5, 9}}, {0, {4, 0xF0, 1, 2}},
                        {0, {5, 0xE1, 0, 64}}, {0, {6, 0x70, 1, 1}}};
    Frames source = ramp(32);
    Frames destination(64);
    p.plug->Eff_Render(frames(source), frames(destination), 32);

    ASSERT_EQ(p.client->midiIn.size(), 2u);
    EXPECT_EQ(p.client->midiIn[0].status, 0x90);
    EXPECT_EQ(p.client->midiIn[0].data1, 0x3C);
    EXPECT_EQ(p.client->midiIn[0].data2, 0x7F);
    EXPECT_EQ(p.client->midiIn[1].status, 0xB0);
    EXPECT_EQ(p.client->midiIn[1].data1, 0x77);
    EXPECT_EQ(p.client->midiIn[1].data2, 0x40);
    // The render drains pendingMidi. Outgoing words pack in the same byte order: 0x90, 60 = 0x3C,
    // 100 = 0x64 give 0x643C90. 0xC2 with 5 gives 0x05C2, its second data byte 9 dropped. 0xE1, 0,
    // 64 = 0x40 give 0x4000E1.
    EXPECT_EQ(p.plug->pendingMidi.length(), 0u);
    // Program change keeps one data byte; system and running-status bytes are dropped.
    EXPECT_EQ(p.host.callsTo(10), (Calls{{0x643C90, 0, 0}, {0x05C2, 0, 0}, {0x4000E1, 0, 0}}));
}

TEST(FLMidi, APlugInWithoutMIDIDropsWhatTheHostSends) {
    Plugin p;  // receives no MIDI
    int32_t noteOn = 0x7F3C90;
    p.plug->MIDIIn(noteOn);
    Frames source = ramp(16);
    Frames destination(32);
    p.plug->Eff_Render(frames(source), frames(destination), 16);
    // A plug-in that takes no MIDI still empties pendingMidi at render, but neither the client's
    // input queue nor its received messages get anything.
    EXPECT_EQ(p.plug->pendingMidi.length(), 0u);
    EXPECT_TRUE(p.client->midiIn.empty());
    EXPECT_TRUE(p.client->midiInputQueue.empty());
}

TEST(FLVoices, TriggersBecomeNotesAndTheHundredAndFirstIsRefused) {
    Plugin p;
    // Pitch 6000 and level 0.5 become note 60 and velocity 64 (pitch / 100, level * 128).
    TVoiceParams params{{0, 0.5f, 6000, 0, 0}, {}};
    // The first voice gets handle 1, and the host's tag 77 is kept with the voice.
    const TVoiceHandle first = p.plug->TriggerVoice(&params, 77);
    EXPECT_EQ(first, 1);
    ASSERT_EQ(p.client->midiInputQueue.size(), 1);
    MidiMessage m = p.client->midiInputQueue.minElement().message;
    EXPECT_EQ(m.status, 0x90);
    EXPECT_EQ(m.data1, 60);
    EXPECT_EQ(m.data2, 64);
    EXPECT_EQ(p.plug->voices[0].hostTag, 77);

    // Releasing queues a note off for the same note. The note on is popped first so that
    // minElement shows the release.
    p.plug->Voice_Release(first);
    p.client->midiInputQueue.popMinElement();
    ASSERT_EQ(p.client->midiInputQueue.size(), 1);
    m = p.client->midiInputQueue.minElement().message;
    EXPECT_EQ(m.status, 0x80);
    EXPECT_EQ(m.data1, 60);
    // After the queue is cleared, releasing the same handle again and killing handles 0, 101 and
    // -3 queue nothing.
    p.client->midiInputQueue.reset();
    p.plug->Voice_Release(first);  // no longer active
    p.plug->Voice_Kill(0);
    p.plug->Voice_Kill(101);
    p.plug->Voice_Kill(-3);
    EXPECT_TRUE(p.client->midiInputQueue.empty());

    std::vector<TVoiceHandle> handles;
    // With the first voice released, 100 more voices are all accepted with non-zero handles, and
    // the next one is refused with 0.
    for (int i = 0; i < 100; ++i) handles.push_back(p.plug->TriggerVoice(&params, i));
    EXPECT_EQ(std::count(handles.begin(), handles.end(), 0), 0);
    EXPECT_EQ(p.plug->TriggerVoice(&params, 100), 0);
    // Killing one voice frees its place, and the next trigger is handed that same handle.
    p.plug->Voice_Kill(handles[40]);
    EXPECT_EQ(p.plug->TriggerVoice(&params, 101), handles[40]);
}

TEST(FLVoices, PitchAndLevelLimits) {
    struct Case {
        float pitch, level;
        bool accepted;
        int note, velocity;
    };
    // The note is pitch / 100 rounded half up and must land in 0..127. So -0.4 gives 0, while -0.6
    // gives -1 and is refused. Velocity is level * 128 held within 1..127. A NaN level gives 1,
    // and a NaN pitch is refused.
    const Case cases[] = {
        {6049, 1.0f, true, 60, 127},  // 60.49 rounds to 60; 128 is limited to 127
        {6050, 0.0f, true, 61, 1},    // 60.5 rounds up; velocity at least 1
        {-40, 0.25f, true, 0, 32},
        {12740, 0.5f, true, 127, 64},
        {12750, 0.5f, false, 0, 0},   // 127.5 rounds to 128
        {-60, 0.5f, false, 0, 0},
        {NAN, 0.5f, false, 0, 0},
        {6000, NAN, true, 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        Plugin p;
        TVoiceParams params{{0, c.level, c.pitch, 0, 0}, {}};
        const TVoiceHandle h = p.plug->TriggerVoice(&params, 1);
        EXPECT_EQ(h != 0, c.accepted);
        if (!c.accepted) {
            // A refused trigger returns handle 0 and queues no note.
            EXPECT_TRUE(p.client->midiInputQueue.empty());
            continue;
        }
        const MidiMessage m = p.client->midiInputQueue.minElement().message;
        EXPECT_EQ(m.data1, c.note);
        EXPECT_EQ(m.data2, c.velocity);
    }
}

TEST(FLVoices, VoiceEventsAreLoggedOnlyForAVoice) {
    Plugin p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.plug->Voice_ProcessEvent(0, 5, 1, 0), 0);
    EXPECT_EQ(p.plug->Voice_ProcessEvent(3, 5, 1, 0), 0);
    // Both calls answer 0. The captured text names event 5 once, followed by an empty line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TODO Voice_ProcessEvent 5\n\n");
}

// ---- State -------------------------------------------------------------

std::vector<uint8_t> stateOf(Plugin& p) {
    // Mode 1 saves into the stream; the restores below use mode 0.
    FakeStream stream;
    p.plug->SaveRestoreState(&stream, 1);
    return stream.bytes;
}

TEST(FLState, SavesBFL0TheSizeAndTheChunkAndRestoresThem) {
    Plugin saved;
    saved.client->param(4)->setFromHost(0.125);
    saved.client->param(3)->setFromHost(0.9);
    const std::vector<uint8_t> bytes = stateOf(saved);
    // The stream starts with the four bytes "BFL0", then a little-endian 32-bit count of the chunk
    // bytes that follow.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BFL0");
    // For example, bytes 4 to 7 of 10, 0, 0, 0 read as 10, and the whole stream is then 18 bytes
    // long.
    const uint32_t size = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                          uint32_t(bytes[7]) << 24;
    EXPECT_EQ(size, bytes.size() - 8);
    Vec<uint8_t> chunk;
    saved.client->presetBank->writeStateChunk(chunk);
    // The payload is exactly the preset bank's state chunk, byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), std::vector<uint8_t>(chunk.begin(), chunk.end()));

    Plugin restored;
    FakeStream stream;
    stream.bytes = bytes;
    // Restoring into a fresh plug-in brings back both values and hands the state bytes {1, 2, 3}
    // to the client's loader.
    restored.plug->SaveRestoreState(&stream, 0);
    EXPECT_NEAR(restored.client->param(4)->getNormalized(), 0.125, 1e-6);
    EXPECT_NEAR(restored.client->param(3)->getNormalized(), 0.9, 1e-6);
    EXPECT_EQ(restored.client->loadedStates.back(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(FLState, ShortForeignFailingAndLyingStreamsChangeNothing) {
    Plugin source;
    const std::vector<uint8_t> good = stateOf(source);
    // Copies the good stream and overwrites its size word, bytes 4 to 7, least significant byte
    // first.
    auto withSize = [&](uint32_t size) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(size >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool failReads;
    };
    std::vector<uint8_t> foreign = good;
    // Changing the fourth magic byte turns "BFL0" into "BFL1".
    foreign[3] = '1';
    // A size word of good.size() claims 8 more chunk bytes than follow the header.
    const Case cases[] = {
        {"empty", {}, false},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 6), false},
        {"chunk cut", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"foreign magic", foreign, false},
        {"size word beyond the stream", withSize(uint32_t(good.size())), false},
        {"size word of 4 GB", withSize(0xFFFFFFFFu), false},
        {"read fails", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin p;
        // Each case starts from a known value, so any partial restore would show.
        p.client->param(4)->setFromHost(0.5);
        const int loads = p.client->loadStateCalls;
        FakeStream stream;
        stream.bytes = c.bytes;
        stream.failReads = c.failReads;
        p.plug->SaveRestoreState(&stream, 0);
        EXPECT_EQ(p.client->param(4)->getNormalized(), 0.5);
        EXPECT_EQ(p.client->loadStateCalls, loads);
        // Reads never move past the end of the bytes supplied.
        EXPECT_LE(stream.position, c.bytes.size());
        // A lying size word costs no more memory than the stream held.
        EXPECT_LE(p.plug->stateBuffer.capacity(), size_t(3 * 65536));
    }
}

TEST(FLState, NullStreamIsIgnored) {
    Plugin p;
    // Neither saving nor restoring uses a null stream, and the state buffer stays empty.
    p.plug->SaveRestoreState(nullptr, 1);
    p.plug->SaveRestoreState(nullptr, 0);
    EXPECT_EQ(p.plug->stateBuffer.length(), 0u);
}

}  // namespace
