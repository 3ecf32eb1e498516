// The editor's window on Linux: an X11 child window inside the host's window.
//
// `X11Window` turns the X events of its window into calls on an
// `IWindowListener` and runs two threads of its own:
//  - a timer thread (about 60 ticks a second) that animates, collects the
//    dirty areas, sends the window one Expose for their bounding box and
//    updates the mouse cursor; a tick with nothing dirty and the same cursor
//    makes no Xlib call and never takes the Xlib mutex;
//  - an event thread that sleeps in poll() on the X connection and on a
//    wake-up descriptor of its own, and hands input, drawing (on Expose) and
//    resizing (on ConfigureNotify) to the listener.
// Nothing else of the toolkit sees an X type; this file and x11window.cpp are
// the only ones that include Xlib.
//
// All windows of the process share one X display connection, opened by the
// first window and closed by the last, and one recursive mutex around every
// Xlib call made on it. Opening and closing the connection happen under a
// second lock that lives as long as the process, so a window opening while
// the last one closes never sees a closed connection. Since any Xlib call
// may read events for any window into the shared queue, every section that
// calls Xlib ends by taking every event off that queue: each goes to the
// queue of the window it is addressed to, whose event thread is woken, and
// events of kinds the window ignores (client messages...) or addressed to
// no open window are dropped, so nothing piles up on the connection.
//
// A plug-in lives in someone else's process, so this window never ends it:
//  - `create` refuses (null, and one line on stderr) when the display cannot
//    be opened or its default visual is not 24-bit TrueColor with 8-bit red,
//    green and blue at bits 16, 8 and 0 (what the BGRA8 window buffer needs);
//  - while a connection is open, an error handler swallows X errors raised on
//    that connection (every request on it concerns our windows, their
//    resources or the parent they were given) and hands errors on any other
//    connection to the handler that was installed before;
//  - once the window is gone (DestroyNotify, which also comes when the host
//    destroys the parent first, or a BadWindow/BadDrawable about it), no
//    Xlib request names it any more; the threads keep running until the
//    owner destroys the window object;
//  - a lost connection to the X server (the server ended, or it killed our
//    client) marks every window gone instead of letting Xlib end the
//    process; from then on no Xlib call is made on that connection, the
//    event threads wait for their wake-up descriptor alone, and no new window
//    opens until the windows on it are closed. Closing them frees every
//    client-side record of ours; the connection's own records are kept
//    (closing it would call into it).
//
// Size hints: the window carries WM normal hints (base size = its current
// size, and the maximum of the `WindowSizeLimits` it was made with; no
// minimum, see setSizeHints), updated on every resize, so that a host
// embedding it through a toolkit follows its size both ways.
//
// A window made with `parentMustFollow` lives in a host that is expected to
// fit its window around the editor when the editor resizes itself. Some do
// not (a host window of fixed size): the editor would then be cut off, its
// grip out of reach, or float in an empty area. So a while after the last
// resize the window asked for itself (see kParentFollowUs: longer for a
// host seen to follow slowly), it compares its parent's size
// with the size it asked for; when they differ, the window takes its
// parent's size (within its limits) and tells the listener
// (onResizeRefused). A parent that kept its size through such a resize
// did not follow this window, this time: the self-resizes that come later
// in the same gesture (the rest of a grip drag) are refused at once
// (requestResize answers false), so a drag shows one put-back, not one per
// step. The refusal ends with the gesture: after the next button press,
// button release or key press on the window, a self-resize is tried again
// (resized, hinted, asked of the host, and put back only if the host again
// does not follow). It also ends when the parent changes size on its own
// or reaches the size asked of it after all (a host that follows late,
// which the window learns from the parent's ConfigureNotify: it watches the
// parent's structure events). A host that missed one resize (busy at the
// time: by the time it looked, the hints were back at its own size) is
// thus never taken for one that does not follow.
//
// Threads:
//  - the host's thread: `create`, destruction, `requestResize`,
//    `terminated`, `getTimeMs`, `systemHandle`;
//  - the timer thread: listener.onAnimate and onResizeRefused (under the
//    event mutex), recomputeDirtyAreas and getDirtyRectangle (under the dirty
//    mutex), getMouseCursor;
//  - the event thread: every other listener call; onDraw and onResized run
//    under the event mutex, then the dirty mutex.
//
// Lock order, everywhere (a lock is only ever taken while holding locks
// that come before it in this list):
//  1. the process-wide display lifetime lock (opening and closing the
//     display, in `create` and destruction, holding nothing else);
//  2. the window's event mutex;
//  3. the window's dirty mutex;
//  4. the process-wide Xlib mutex.
// So listener calls never run under the Xlib mutex (creation asks the
// listener for its first buffer before taking it), and input handling may
// resize the window (`requestResize` takes the Xlib mutex under the event
// mutex).
#pragma once

#include <atomic>
#include <cstdint>

#include "brumo/core/sync.h"
#include "brumo/core/thread.h"
#include "brumo/window/window.h"

// Xlib's own types, declared without including Xlib here.
struct _XGC;
struct _XImage;
struct _XDisplay;
union _XEvent;

namespace brumo {

// Key of an X keysym (the value XLookupString gives); keys outside the
// table give Key::otherKey.
Key convertKeyFromX11(uint64_t keysym) noexcept;

// X font cursor shape (XCreateFontCursor) showing a cursor; -1 for the
// invisible cursor, the arrow for values outside the enum.
int32_t x11CursorShape(MouseCursor cursor) noexcept;

class X11Window final : public IWindow {
public:
    // Opens a window of width x height as a child of parentWindow (an X
    // window id; null means the screen's root window) and starts both
    // threads. Returns null, after one line on stderr and with nothing left
    // behind, when the display cannot be opened, its visual cannot show the
    // BGRA8 buffer, or the X server refuses the window (for example, a parent
    // that no longer exists). Release with destroyAndFree.
    // `limits` go into the window's size hints (see above); with
    // `parentMustFollow` (and a parent given) a self-resize the parent does
    // not take is undone (see above).
    static X11Window* create(WindowUsage usage, void* parentWindow, IWindowListener* listener, int32_t width,
                             int32_t height, WindowSizeLimits limits = {}, bool parentMustFollow = false) noexcept;

    // How long a parent has to take the size its window asked for: at
    // first kParentFollowUs; once the parent has been seen taking a size
    // asked of it, twice the time it took, if that is longer, up to
    // kParentFollowMaxUs (a host that follows while its UI thread is slow
    // is given the time it showed it needs; one that never follows is put
    // back as soon as ever).
    static constexpr int64_t kParentFollowUs = 500000;
    static constexpr int64_t kParentFollowMaxUs = 3000000;

    // Ends both threads (joined) and releases the window and its resources;
    // the last window closes the display connection.
    ~X11Window() override;

    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // IWindow
    // Waits (never holding the Xlib mutex while it waits) for the window's
    // next event, and processes it as the event thread does. Returns at once
    // once the window is gone. Not meant to run beside the window's own
    // event thread.
    void waitEventAndDispatch() override;
    bool terminated() override;
    uint32_t getTimeMs() override;
    void* systemHandle() override;
    bool requestResize(int32_t width, int32_t height, bool alwaysFalse) override;

    // Windows open in this process (for tests).
    static int32_t openWindowCount() noexcept;
    // Events read from the shared connection and not yet handled: Xlib's
    // queue plus every window's own (for tests).
    static int32_t queuedEventCount() noexcept;

    // Internal: the process-wide error handler marks a window gone through
    // this when the server reports it missing. Called with the Xlib mutex held.
    static void onWindowReportedMissing(uint64_t windowId) noexcept;
    // Internal: the connection to the X server is lost; every window is gone.
    static void onConnectionLost() noexcept;
    // Internal: hands an event taken off the connection to the open window
    // it is addressed to, and wakes that window's event thread; a
    // ConfigureNotify of a watched parent goes to every open window that
    // must follow that parent. Drops an event that no open window takes, or
    // of a kind its window ignores. Called with the Xlib mutex held.
    static void deliver(const _XEvent& event) noexcept;

private:
    X11Window(IWindowListener* listener, WindowSizeLimits limits) noexcept;

    const char* createX11Window(void* parentWindow, int32_t width, int32_t height) noexcept;
    const char* createX11WindowLocked(void* parentWindow, int32_t width, int32_t height) noexcept;
    const char* showX11Window() noexcept;
    const char* showX11WindowLocked() noexcept;
    void unlinkFromOpenWindows() noexcept;
    void createHiddenCursor() noexcept;
    void setSizeHints(int32_t width, int32_t height) noexcept;
    void releaseX11Window() noexcept;

    static void timerThreadEntry(void* self) noexcept;
    static void eventThreadEntry(void* self) noexcept;
    void timerLoop() noexcept;
    void eventLoop() noexcept;
    bool takeEvent(_XEvent& event) noexcept;
    void waitForEvents() noexcept;
    void wakeEventThread(bool always) noexcept;
    bool pushEvent(const _XEvent& event) noexcept;
    bool popEvent(_XEvent& event) noexcept;

    void doAnimation() noexcept;
    void checkParentFollowed() noexcept;
    void parentResized(int32_t width, int32_t height) noexcept;
    bool serverSize(uint64_t window, int32_t& width, int32_t& height) noexcept;
    void sendRepaintIfUIDirty() noexcept;
    void setCursor() noexcept;
    void processEvent(_XEvent& event) noexcept;
    void notifySize(int32_t width, int32_t height) noexcept;
    bool takeResizeAskedBeforeFirstFrame() noexcept;
    void describeBuffer(int32_t width, int32_t height) noexcept;
    bool windowGone() const noexcept { return _destroyed.load(std::memory_order_acquire); }

    int64_t getTimeUs() const noexcept;

    IWindowListener* _listener = nullptr;
    WindowSizeLimits _sizeLimits;
    int32_t _width = -1;  // event thread (and construction)
    int32_t _height = -1;
    ImageRef<RGBA> _windowBuffer;

    std::atomic<bool> _dirtyAreasComputed{false};
    std::atomic<bool> _stopThreads{false};
    std::atomic<bool> _destroyed{false};  // DestroyNotify seen, or the server reported the window missing

    // A self-resize the parent must take (see above): the time it is checked
    // (0: none pending), the size asked for and the parent's size before it.
    bool _parentMustFollow = false;
    std::atomic<int64_t> _parentCheckDueUs{0};
    std::atomic<bool> _firstFrameStarted{false};             // set by the event thread at its first Expose
    std::atomic<bool> _resizeAskedBeforeFirstFrame{false};  // see takeResizeAskedBeforeFirstFrame
    int32_t _askedWidth = 0;                                // these and _parentRefuses under the Xlib mutex
    int32_t _askedHeight = 0;
    int32_t _parentWidthBefore = 0;
    int32_t _parentHeightBefore = 0;
    int64_t _askedAtUs = 0;  // when the size was asked; 0 once the parent took it
    int64_t _parentFollowWaitUs = kParentFollowUs;
    bool _parentRefuses = false;  // the parent kept its size through a self-resize in gesture _refusedGesture
    uint32_t _refusedGesture = 0;
    // Counts the window's button presses and releases and key presses (event
    // thread): a new value is a new gesture.
    std::atomic<uint32_t> _gesture{0};

    int64_t _creationTimeUs = 0;       // set before the threads start
    int64_t _lastAnimationTimeUs = 0;  // timer thread
    int64_t _lastClickTimeUs = 0;      // event thread
    Thread _eventThread;
    Thread _timerThread;

    _XEvent* _queue = nullptr;  // events delivered to this window, not yet taken; under the Xlib mutex
    int32_t _queueCapacity = 0;
    int32_t _queueHead = 0;
    int32_t _queueCount = 0;
    int _wakeFd = -1;                      // eventfd the event thread polls beside the connection
    std::atomic<bool> _wakePending{false};  // written to _wakeFd since the thread last looked

    bool _firstMotionAfterEnter = true;  // event thread
    int32_t _lastMouseX = 0;
    int32_t _lastMouseY = 0;

    UncheckedMutex _eventMutex;
    UncheckedMutex _dirtyMutex;

    uint64_t _windowId = 0;
    uint64_t _parentId = 0;
    int32_t _screen = 0;
    void* _visual = nullptr;  // Visual*
    uint64_t _colormap = 0;
    uint64_t _deleteWindowAtom = 0;
    _XGC* _graphicsContext = nullptr;  // the screen's default GC
    _XImage* _graphicImage = nullptr;  // wraps _windowBuffer; event thread
    MouseCursor _currentCursor = MouseCursor::arrow;  // timer thread
    uint64_t _hiddenCursorPixmap = 0;
    uint64_t _hiddenCursor = 0;
    bool _hasMonotonicClock = false;

    X11Window* _nextOpen = nullptr;  // list of open windows, under the Xlib mutex
    bool _displayAcquired = false;
};

}  // namespace brumo
