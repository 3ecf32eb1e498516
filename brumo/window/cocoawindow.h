// The macOS window: a view inside the host's view, or a top-level window of
// its own (standalone), driven through the object runtime functions that
// the Cocoa loader binds (brumo/macos/cocoa.h).
//
// These deliverables never construct one: the type is carried so that the
// toolkit keeps one window interface for every platform. What it does once
// made is fixed here; how it is made and wired to the view's events belongs
// to the code that would create it.
//
// Threads: the macOS main thread only, like every AppKit call.
#pragma once

#include <cstdint>

#include "brumo/macos/cocoa.h"
#include "brumo/window/window.h"

namespace brumo {

class CocoaWindow final : public IWindow {
public:
    // Takes the view (and, standalone, its window) and the view's timer
    // (may be null); the window releases the view when destroyed.
    CocoaWindow(id view, id window, id timer, bool standalone) noexcept;
    // Unless the view was already released by its own side
    // (markViewReleased): sets the terminated flag, invalidates the timer
    // and takes the view out of its superview and releases it.
    ~CocoaWindow() override;

    // Standalone only (otherwise the process ends): fetches the
    // application's next event of any kind, waiting for it, and sends it to
    // the application.
    void waitEventAndDispatch() override;
    bool terminated() override { return _terminated; }
    // NSDate's seconds since its reference date, in milliseconds, truncated
    // to 32 bits.
    uint32_t getTimeMs() override;
    // The view, or the window's content view when standalone.
    void* systemHandle() override;
    // Sets the view's frame size; always true.
    bool requestResize(int32_t width, int32_t height, bool alwaysFalse) override;

    // The view's own release ran (its dealloc): destruction then only
    // forgets it.
    void markViewReleased() noexcept { _viewReleased = true; }

private:
    bool _standalone;
    id _view;
    id _window;
    id _timer;
    bool _terminated = false;
    bool _viewReleased = false;
};

}  // namespace brumo
