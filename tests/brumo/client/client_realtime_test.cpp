// Pins that the audio road of the client allocates nothing once warmed up:
// processAudioFromHost (splitting, MIDI moves) and setParameterFromHost.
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
