// Pins the editor hand-over between the audio thread and the client's
// destructor: destruction waits while the audio thread holds the editor.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "brumo/client/editor_fixture.h"

using namespace brumo;
using namespace testing_client;

// The client's destructor yields while it waits for the editor; counting
// the yields shows that it is waiting, with no clock involved.
static std::atomic<long> gYields{0};
extern "C" int sched_yield() noexcept {
    gYields.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(syscall(SYS_sched_yield));
}

TEST(ClientThreads, DestructionWaitsWhileTheAudioThreadHoldsTheEditor) {
    std::atomic<int> destroyed{0};
    EditorClient* c = Client::create<EditorClient>(&destroyed);
    ASSERT_NE(c->createGraphicsLazily(), nullptr);

    ASSERT_NE(c->tryAcquireGraphics(), nullptr);  // the "audio thread" holds it
    std::atomic<bool> done{false};
    const long yieldsBefore = gYields.load();
    std::thread owner([&] {
        destroyAndFree(c);
        done = true;
    });
    // Until the owner has yielded many times over (it is waiting) or has
    // finished (it did not wait). The deadline only keeps a destructor that
    // waits some other way from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gYields.load() - yieldsBefore < 1000 && !done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(destroyed.load(), 0) << "editor destroyed while in use";
    c->releaseGraphics();
    owner.join();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ClientThreads, AudioThreadTriesWhileTheEditorIsCreated) {
    // The audio thread polls the flag chunk after chunk while the UI thread
    // creates the editor; it must see either nothing or the whole editor.
    std::atomic<int> destroyed{0};
    EditorClient* c = Client::create<EditorClient>(&destroyed);
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::thread audio([&] {
        while (!stop.load()) {
            if (IGraphics* g = c->tryAcquireGraphics()) {
                int32_t w = 0, h = 0;
                g->getGUISize(&w, &h);
                seen.fetch_add(1);
                c->releaseGraphics();
            }
        }
    });
    c->createGraphicsLazily();
    while (seen.load() < 100) std::this_thread::yield();
    stop = true;
    audio.join();
    destroyAndFree(c);
    EXPECT_EQ(destroyed.load(), 1);
}
