// A client with a stand-in editor that counts its destruction.
#pragma once

#include <atomic>

#include "brumo/client/test_client.h"

namespace testing_client {

class FakeGraphics : public IGraphics {
public:
    explicit FakeGraphics(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    ~FakeGraphics() override { destroyed->fetch_add(1); }
    void* openUI(void*, void*, IClient*, GraphicsBackend) override { return nullptr; }
    void closeUI() override {}
    void getGUISize(int32_t*, int32_t*) override {}
    void getDesiredGUISize(int32_t*, int32_t*) override {}
    bool isResizeable() override { return false; }
    bool isResizeableHorizontally() override { return false; }
    bool isResizeableVertically() override { return false; }
    void getMaxSmallerValidSize(int32_t*, int32_t*) override {}
    void getNearestValidSize(int32_t*, int32_t*) override {}
    bool nativeWindowResize(int32_t, int32_t) override { return false; }
    bool isAspectRatioPreserved() override { return false; }
    void getPreservedAspectRatio(int32_t*, int32_t*) override {}
    std::atomic<int>* destroyed;
};

// The counter lives outside the client: the editor is destroyed by the
// base destructor, after the derived part is gone.
class EditorClient : public TestClient {
public:
    explicit EditorClient(std::atomic<int>* destroyed) : TestClient(Options{}), destroyed(destroyed) {}
    IGraphics* createGraphics() override {
        ++created;
        return mallocNew<FakeGraphics>(destroyed);
    }
    int created = 0;
    std::atomic<int>* destroyed;
};

}  // namespace testing_client
