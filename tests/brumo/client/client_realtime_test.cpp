// Pins that the audio road of the client allocates nothing once warmed up
// (processAudioFromHost with its splitting and MIDI moves, setParameterFromHost)
// and that the state chunk reader allocates nothing whatever lengths it reads.
// Every way in is counted on this thread: the C allocator's entry points are
// wrapped at link time (for the test and the libraries linked into it), and
// the global operator new and delete are replaced. Each test first checks
// that the counter sees each of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "brumo/client/test_client.h"

using namespace brumo;
using namespace testing_client;

static thread_local bool tCounting = false;
static thread_local int tAllocations = 0;

static void counted() {
    if (tCounting) ++tAllocations;
}

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** p, size_t alignment, size_t size);
void* __wrap_malloc(size_t size) {
    counted();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    counted();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
    counted();
    return __real_realloc(p, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
    counted();
    return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** p, size_t alignment, size_t size) {
    counted();
    return __real_posix_memalign(p, alignment, size);
}
}

// The global allocation functions, on the C allocator (so that the
// sanitizers see matching pairs).
static void* newBlock(size_t size, size_t alignment) noexcept {
    counted();
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) return __real_malloc(size == 0 ? 1 : size);
    return __real_posix_memalign(&p, alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
static void* newOrThrow(size_t size, size_t alignment) {
    void* p = newBlock(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t n) { return newOrThrow(n, 0); }
void* operator new[](size_t n) { return newOrThrow(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return newOrThrow(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return newOrThrow(n, size_t(a)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return newBlock(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return newBlock(n, 0); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return newBlock(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return newBlock(n, size_t(a));
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

// Kept out of the optimiser's sight, so that no allocation below is elided.
void* volatile gEscape = nullptr;

struct alignas(64) OverAligned {
    char bytes[64];
};

// One allocation by each way in, counted: the counter must see all six.
void expectTheCounterSeesEveryAllocator() {
    tAllocations = 0;
    tCounting = true;
    void* p = malloc(8);
    gEscape = p;
    p = realloc(p, 4096);
    gEscape = p;
    free(p);
    gEscape = calloc(4, 8);
    free(gEscape);
    int* one = new int(1);
    gEscape = one;
    delete one;
    int* many = new int[4];
    gEscape = many;
    delete[] many;
    auto* aligned = new OverAligned;
    gEscape = aligned;
    delete aligned;
    tCounting = false;
    EXPECT_EQ(tAllocations, 6) << "the counter misses a way to allocate";
    tAllocations = 0;
}

}  // namespace

TEST(ClientRealtime, AudioRoadAllocatesNothingOnceWarm) {
    expectTheCounterSeesEveryAllocator();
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
    expectTheCounterSeesEveryAllocator();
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
