// Pins the listener list's thread safety: the audio thread walks it in
// setFromHost while the editor thread adds, removes and frees listeners and
// edits the same parameter. Run under ThreadSanitizer (races, freed memory
// through AddressSanitizer in the other builds); the audio thread must not
// allocate (counted through the linker's malloc wrapping).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "params_fixture.h"

using namespace brumo;
using namespace paramtest;

// Allocation counter for the calling thread (see CMakeLists.txt: malloc and
// realloc of the code under test go through these).
namespace {
thread_local bool tCounting = false;
thread_local long tAllocations = 0;
}  // namespace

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

namespace {

// A listener that is checked when called: a call after it was removed and
// freed shows up as a use of freed memory, and a call to a dead one as a
// wrong tag.
struct CheckedListener final : CountingListener {
    static constexpr uint32_t kAlive = 0xA11CE;
    uint32_t tag = kAlive;
    void onParameterChanged(Parameter* p) override {
        if (tag != kAlive) std::abort();
        CountingListener::onParameterChanged(p);
    }
    ~CheckedListener() { tag = 0; }
};

TEST(ParameterListenerThreads, AudioWalksWhileEditorAddsAndRemoves) {
    BareClient* client = Client::create<BareClient>();
    RecordingHost host;
    client->setHostCommand(&host);
    LinearFloatParameter param(0, "Drive", "%", 0.0, 100.0, 50.0);
    param.setClient(client);
    CountingListener steady;
    param.addListener(&steady);

    std::atomic<bool> stop{false}, audioRunning{false};
    std::atomic<long> audioCalls{0};
    long audioAllocations = 0;

    std::thread audio([&] {
        // The counter sees the core's allocations (self-check).
        tCounting = true;
        Vec<int> probe;
        probe.append(1);
        const bool counterWorks = tAllocations > 0;
        probe.freeStorage();
        tAllocations = 0;
        if (!counterWorks) std::abort();

        long calls = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            param.setFromHost((calls % 101) / 100.0);
            if (++calls == 10) audioRunning = true;
        }
        tCounting = false;
        audioAllocations = tAllocations;
        audioCalls = calls;
    });

    std::thread editor([&] {
        while (!audioRunning.load()) std::this_thread::yield();
        for (int round = 0; round < 300; ++round) {
            // A preset click: 22 remove/add pairs, each new listener on the
            // heap and freed right after its removal.
            std::vector<CheckedListener*> added;
            for (int i = 0; i < 22; ++i) {
                auto* l = new CheckedListener;
                param.addListener(l);
                added.push_back(l);
            }
            param.beginParamEdit();
            param.setFromGUINormalized((round % 10) / 10.0);
            param.endParamEdit();
            for (CheckedListener* l : added) {
                param.removeListener(l);
                delete l;
            }
        }
        stop = true;
    });
    audio.join();
    editor.join();

    EXPECT_GT(audioCalls.load(), 0);
    EXPECT_EQ(audioAllocations, 0) << "the audio thread allocated";
    EXPECT_EQ(param.numListeners(), 1u);
    // Every applied host change and every editor change reached the steady
    // listener exactly once: host changes during an edit are dropped, so
    // the count lies between the editor's 300 and 300 + audio calls.
    EXPECT_GE(steady.changed.load(), 300);
    EXPECT_LE(steady.changed.load(), 300 + audioCalls.load());
    EXPECT_EQ(steady.beginEdit.load(), 300);
    EXPECT_EQ(steady.endEdit.load(), 300);
    param.removeListener(&steady);
    destroyAndFree(client);
}

TEST(ParameterListenerThreads, ValueIsAlwaysWhole) {
    // The audio thread's lock-free read never sees a torn or foreign value.
    LinearFloatParameter param(0, "Drive", "%", 0.0, 100.0, 0.0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) param.setFromGUINormalized((i % 2) ? 1.0 : 0.0);
        stop = true;
    });
    while (!stop.load()) {
        const double v = param.value();
        ASSERT_TRUE(v == 0.0 || v == 100.0) << v;
    }
    writer.join();
}

}  // namespace
