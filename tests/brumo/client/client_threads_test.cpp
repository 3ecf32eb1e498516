// Pins the editor hand-over between the audio thread and the client's
// destructor: destruction waits while the audio thread holds the editor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "brumo/client/editor_fixture.h"

using namespace brumo;
using namespace testing_client;

TEST(ClientThreads, DestructionWaitsWhileTheAudioThreadHoldsTheEditor) {
    std::atomic<int> destroyed{0};
    EditorClient* c = Client::create<EditorClient>(&destroyed);
    ASSERT_NE(c->createGraphicsLazily(), nullptr);

    ASSERT_NE(c->tryAcquireGraphics(), nullptr);  // the "audio thread" holds it
    std::atomic<bool> done{false};
    std::thread owner([&] {
        destroyAndFree(c);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
