// Pins that the audio road of the client allocates nothing once warmed up
// (processAudioFromHost with its splitting and MIDI moves, setParameterFromHost)
// and that the state chunk reader allocates nothing whatever lengths it reads.
// malloc and realloc are wrapped at link time and counted on this thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "brumo/client/test_client.h"

using namespace brumo;
using namespace testing_client;

static thread_local bool tCounting = false;
static thread_local int tAllocations = 0;

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_realloc(void* p, size_t size);
extern "C" void* __wrap_malloc(size_t size) {
    if (tCounting) ++tAllocations;
    return __real_malloc(size);
}
extern "C" void* __wrap_realloc(void* p, size_t size) {
    if (tCounting) ++tAllocations;
    return __real_realloc(p, size);
}

TEST(ClientRealtime, AudioRoadAllocatesNothingOnceWarm) {
    Options o;
    o.sendsMIDI = true;
    o.record = false;
    TestClient* c = makeTestClient(o);
    c->resetFromHost(48000, 4096, 2, 2);
    std::vector<float> buffer(4 * 4096);

    auto runBlock = [&](int32_t frames) {
        float* in[2] = {buffer.data(), buffer.data() + 4096};
        float* out[2] = {buffer.data() + 8192, buffer.data() + 12288};
        const MidiMessage m[2] = {{0, 0x90, 60, 100}, {0, 0x80, 60, 0}};  // due in any block
        c->sendMIDIMessagesFromUI(m, 2);                                  // editor side: may allocate
        tCounting = true;
        c->takeMIDIFromUI();
        for (int32_t i = 0; i < c->numParams(); ++i) c->setParameterFromHost(i, 0.25f * float(i % 5));
        c->processAudioFromHost(in, 2, out, 2, frames, TimeInfo{});
        tCounting = false;
    };
    runBlock(4096);  // warms the queues and the output list
    tAllocations = 0;
    for (int32_t frames : {1, 512, 513, 4096, 1300}) runBlock(frames);
    EXPECT_EQ(tAllocations, 0);
    EXPECT_EQ(c->midiOutputForBuffer.length(), 2u);
    destroyAndFree(c);
}

TEST(ClientRealtime, ReadingAHostileChunkAllocatesNothing) {
    // Lengths that claim far more than the chunk holds must not turn into
    // allocations (or reads): N and S near 2^31 over a few dozen bytes.
    TestClient* c = makeTestClient();
    auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> hugeN = {0x0B, 0x20, 0xBA, 0x92};
    u32(hugeN, 1), u32(hugeN, 0), u32(hugeN, 66048), u32(hugeN, 1), u32(hugeN, 0x7FFFFFFF);
    std::vector<uint8_t> hugeS = hugeN;
    hugeS.resize(20);
    u32(hugeS, 0);           // no values
    u32(hugeS, 0x7FFFFFFF);  // extra state "size"
    hugeS.push_back('X');

    bool errors[2] = {false, false};
    tAllocations = 0;
    tCounting = true;
    c->presetBank->loadStateChunk(hugeN.data(), hugeN.size(), &errors[0]);
    c->presetBank->loadStateChunk(hugeS.data(), hugeS.size(), &errors[1]);
    tCounting = false;
    EXPECT_TRUE(errors[0]);
    EXPECT_TRUE(errors[1]);
    EXPECT_EQ(c->loadStateCalls, 0);
    EXPECT_EQ(tAllocations, 0);
    destroyAndFree(c);
}
