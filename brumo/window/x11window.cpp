// X11 child window: shared display connection, error handler, the timer and
// event threads, and the translation of X events into listener calls.
#include "brumo/window/x11window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <setjmp.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/window/brokenpipe.h"

namespace brumo {

namespace {

// KeyPress, KeyRelease, ButtonPress, ButtonRelease, EnterWindow, LeaveWindow,
// PointerMotion, Exposure and StructureNotify.
constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                            LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
static_assert(kEventMask == 0x2807F);

constexpr int64_t kDoubleClickUs = 500000;  // a press less than 500,001 us after the last one is a double click
constexpr long kTimerTickNs = 16666666;

// ---------------------------------------------------------------------------
// Process-wide state. All of it is constant-initialised (no constructor runs
// at load) and the two mutexes are never destroyed, so they outlive every
// window whatever the order of opening and closing.
// ---------------------------------------------------------------------------

// Guards opening and closing the display (and the error handler's
// installation). Taken before _x11Mutex when both are held.
UncheckedMutex _displayLifetimeMutex;
// Around every Xlib call on _display (recursive).
UncheckedMutex _x11Mutex;
std::atomic<Display*> _display{nullptr};
std::atomic<int32_t> _x11Counter{0};  // live windows; changed under _displayLifetimeMutex
// Xlib's error and lost-connection handlers are process-wide. Ours go in
// front of what is installed when a display opens and hand errors about
// other connections on to it; when the last window closes ours go out again.
// A host may install its own handler over ours meanwhile, chaining to ours or
// not: that one then stays on top, and ours stays in its chain. Each time
// ours goes in over a handler, that handler is pushed on a stack and popped
// when ours comes off the top again. An error that passes through ours a
// second time (a host handler below ours chains to an earlier installation
// of ours) goes on to the next handler down the stack, so every handler is
// called once and nothing loops.
template <class Handler>
struct HandlerChain {
    static constexpr int kCapacity = 16;
    std::atomic<Handler> below[kCapacity] = {};  // below[count - 1]: the handler right under the top ours
    std::atomic<int> count{0};                   // changed under _displayLifetimeMutex
};
HandlerChain<XErrorHandler> _errorHandlers;
HandlerChain<XIOErrorHandler> _connectionErrorHandlers;
thread_local int _errorForwardDepth = 0;
thread_local int _connectionErrorForwardDepth = 0;

template <class Handler, class... Args>
int forwardDown(HandlerChain<Handler>& chain, int& depth, Handler self, Args... args) {
    const int index = chain.count.load(std::memory_order_acquire) - 1 - depth;
    if (index < 0) return 0;
    const Handler next = chain.below[index].load(std::memory_order_acquire);
    if (next == nullptr || next == self) return 0;
    ++depth;
    const int result = next(args...);
    --depth;
    return result;
}

template <class Handler>
void installHandler(HandlerChain<Handler>& chain, Handler self, Handler (*set)(Handler)) {
    const Handler current = set(self);
    if (current == self) return;  // ours is still on top
    int n = chain.count.load(std::memory_order_relaxed);
    if (n == HandlerChain<Handler>::kCapacity) --n;  // a host that keeps replacing ours: forget the latest
    chain.below[n].store(current, std::memory_order_release);
    chain.count.store(n + 1, std::memory_order_release);
}

template <class Handler>
void uninstallHandler(HandlerChain<Handler>& chain, Handler self, Handler (*set)(Handler)) {
    const int n = chain.count.load(std::memory_order_relaxed);
    if (n == 0) return;
    const Handler current = set(chain.below[n - 1].load(std::memory_order_acquire));
    if (current == self)
        chain.count.store(n - 1, std::memory_order_release);
    else
        set(current);  // the host's later handler stays on top
}

// The connection of _display is lost: Xlib must not be called on it again
// (after a lost connection a further call may wait forever).
std::atomic<bool> _connectionLost{false};
X11Window* _openWindows = nullptr;  // under _x11Mutex
std::atomic<int> _connectionFd{-1};  // the socket of _display; set and cleared with it
// Connections lost while windows used them, never closed (see releaseX11).
constexpr int kAbandonedDisplays = 16;
std::atomic<Display*> _abandonedDisplays[kAbandonedDisplays] = {};
int _abandonedDisplayCount = 0;  // under _displayLifetimeMutex

// Xlib reads events into its queue during any call that talks to the server,
// on whichever thread makes it, and an event thread waiting in poll() would
// not see an event already read for it. So every section that calls Xlib
// ends by pumping: it takes every event off Xlib's queue (reading what the
// socket holds, without waiting) and hands each to the window it is
// addressed to, whose event thread it wakes (see X11Window::deliver).
// Events addressed to no open window (a window closed meanwhile,
// MappingNotify) are dropped, so nothing piles up on the shared connection.
// Xlib's queue is empty after every section: a thread about to wait in
// poll() has nothing of its own left unseen there.
void pumpEvents(Display* display) noexcept {
    XEvent event;
    // With events queued XEventsQueued answers at once and XNextEvent takes
    // the first; with none, XEventsQueued reads the socket without waiting.
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XNextEvent(display, &event);
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
        else
            X11Window::deliver(event);
    }
}

// Where the thread that finds the connection lost resumes: the innermost
// withX11 section running on it, or null outside every section.
thread_local sigjmp_buf* _connectionLossLanding = nullptr;

// Every Xlib call of ours runs inside one of these sections: `section`
// (which returns whether to pump afterwards, see pumpEvents) runs under
// _x11Mutex, unless the connection is lost.
// Returns false when the connection is lost, before or inside the section.
//
// When Xlib finds the connection lost, it releases its display lock and
// calls the lost-connection handlers; if they returned, the Xlib call would
// go on and release that lock a second time, and the calls after it would
// talk to a dead connection. So our exit handler never returns into Xlib: it
// jumps back here, to the section's start, which releases _x11Mutex and
// returns false (through every enclosing section). Nothing between the
// section's start and Xlib may own a resource that a destructor frees: the
// sections hold plain values only.
template <class Section>
bool withX11(Section&& section) noexcept {
    _x11Mutex.lock();
    sigjmp_buf landing;
    sigjmp_buf* const outer = _connectionLossLanding;
    if (sigsetjmp(landing, 0) != 0) {
        _connectionLossLanding = outer;
        _x11Mutex.unlock();
        if (outer != nullptr) siglongjmp(*outer, 1);
        return false;
    }
    bool ran = false;
    if (!_connectionLost.load(std::memory_order_acquire)) {
        _connectionLossLanding = &landing;
        if (section()) pumpEvents(_display.load(std::memory_order_acquire));
        _connectionLossLanding = outer;
        ran = true;
    }
    _x11Mutex.unlock();
    return ran;
}

int onX11Error(Display* display, XErrorEvent* error) {
    if (display != nullptr && display == _display.load(std::memory_order_acquire)) {
        // Our own connection: every request on it concerns our windows, their
        // resources or their parents. Xlib reports errors while the thread
        // that talks to the display holds _x11Mutex.
        if (error->error_code == BadWindow || error->error_code == BadDrawable)
            X11Window::onWindowReportedMissing(uint64_t(error->resourceid));
        return 0;
    }
    return forwardDown(_errorHandlers, _errorForwardDepth, &onX11Error, display, error);
}

// Marks the connection lost and every window gone, once. Called with
// _x11Mutex held, from inside the Xlib call that found the loss.
void markConnectionLost() noexcept {
    if (_connectionLost.exchange(true, std::memory_order_acq_rel)) return;
    fprintf(stderr, "X11Window: the connection to the X server is lost; the editor window is closed\n");
    X11Window::onConnectionLost();
}

// The connection to the X server is lost (the server ended, or it closed
// our client). On another connection that is the host's business (the
// handler before ours decides). On ours Xlib's default would end the
// process; a plug-in must not, so the windows are only marked gone.
int onX11ConnectionError(Display* display) {
    if (display != nullptr && display == _display.load(std::memory_order_acquire)) {
        markConnectionLost();
        return 0;
    }
    return forwardDown(_connectionErrorHandlers, _connectionErrorForwardDepth, &onX11ConnectionError, display);
}

// Xlib's exit handler of our connection, called after the handlers above
// (a host's handler installed over ours may not have passed the loss on):
// instead of ending the process, the thread goes back to the start of its
// section (see withX11).
void onX11ConnectionLost(Display*, void*) {
    markConnectionLost();
    if (_connectionLossLanding != nullptr) siglongjmp(*_connectionLossLanding, 1);
}

void lockBoth() noexcept {
    _displayLifetimeMutex.lazyThreadSafeInitialization();
    _x11Mutex.lazyThreadSafeInitialization();
    _displayLifetimeMutex.lock();
    _x11Mutex.lock();
}

void unlockBoth() noexcept {
    _x11Mutex.unlock();
    _displayLifetimeMutex.unlock();
}

// Counts one more window; the first one opens the display and installs the
// error handler. Returns the display, or null (after a line on stderr) when
// it cannot be opened.
Display* acquireX11() noexcept {
    lockBoth();
    Display* display = _display.load(std::memory_order_acquire);
    if (_x11Counter.load(std::memory_order_relaxed) == 0) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            unlockBoth();
            fprintf(stderr, "X11Window: cannot open the X display (DISPLAY=%s); the editor window is not opened\n",
                    getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "unset");
            return nullptr;
        }
        _display.store(display, std::memory_order_release);
        _connectionFd.store(ConnectionNumber(display), std::memory_order_release);
        _connectionLost.store(false, std::memory_order_release);
        XSetIOErrorExitHandler(display, &onX11ConnectionLost, nullptr);
        installHandler(_errorHandlers, &onX11Error, &XSetErrorHandler);
        installHandler(_connectionErrorHandlers, &onX11ConnectionError, &XSetIOErrorHandler);
    } else if (_connectionLost.load(std::memory_order_acquire)) {
        // The server went away under windows still open: their connection
        // cannot be used, and a new one is opened only once they are closed.
        unlockBoth();
        fprintf(stderr, "X11Window: the connection to the X server was lost; the editor window is not opened\n");
        return nullptr;
    }
    _x11Counter.fetch_add(1, std::memory_order_relaxed);
    unlockBoth();
    return display;
}

// Counts one window less; the last one closes the display and takes the
// error handlers out again (see HandlerChain).
void releaseX11() noexcept {
    lockBoth();
    if (_x11Counter.fetch_sub(1, std::memory_order_relaxed) == 1) {
        // A lost connection is left as it is: closing it would call into it
        // (and could wait forever). Its records are kept, on purpose, where
        // a leak checker still finds them.
        Display* display = _display.load(std::memory_order_acquire);
        if (!_connectionLost.load(std::memory_order_acquire)) {
            XCloseDisplay(display);
        } else {
            const int n = _abandonedDisplayCount++;
            _abandonedDisplays[n % kAbandonedDisplays].store(display, std::memory_order_relaxed);
        }
        _display.store(nullptr, std::memory_order_release);
        _connectionFd.store(-1, std::memory_order_release);
        uninstallHandler(_errorHandlers, &onX11Error, &XSetErrorHandler);
        uninstallHandler(_connectionErrorHandlers, &onX11ConnectionError, &XSetIOErrorHandler);
    }
    unlockBoth();
}

// Whether the default visual shows a BGRA8 buffer as it is: 24-bit
// TrueColor, red, green and blue in bits 16, 8 and 0 of 32-bit pixels.
bool visualShowsBGRA8(Display* display, int screen, const Visual* visual) noexcept {
    if (visual->c_class != TrueColor || DefaultDepth(display, screen) != 24) return false;
    if (visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool ok = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == 24) ok = formats[i].bits_per_pixel == 32;
    if (formats != nullptr) XFree(formats);
    return ok;
}

MouseButton mouseButtonFromX11(unsigned int button) noexcept {
    switch (button) {
        case Button2:
            return MouseButton::middle;
        case Button3:
            return MouseButton::right;
        default:
            return MouseButton::left;
    }
}

MouseState mouseStateFromX11(unsigned int state) noexcept {
    MouseState s;
    s.leftHeld = (state & Button1Mask) != 0;
    s.rightHeld = (state & Button3Mask) != 0;
    s.middleHeld = (state & Button2Mask) != 0;
    s.ctrlHeld = (state & ControlMask) != 0;
    s.shiftHeld = (state & ShiftMask) != 0;
    s.altHeld = (state & Mod1Mask) != 0;
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

Key convertKeyFromX11(uint64_t keysym) noexcept {
    if (keysym == 0x20) return Key::space;
    if (keysym >= '0' && keysym <= '9') return Key(int32_t(Key::num0) + int32_t(keysym - '0'));
    if (keysym >= 'a' && keysym <= 'z') return Key(int32_t(Key::lowerA) + int32_t(keysym - 'a'));
    if (keysym >= 'A' && keysym <= 'Z') return Key(int32_t(Key::upperA) + int32_t(keysym - 'A'));
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return Key(int32_t(Key::num0) + int32_t(keysym - 0xFFB0));
    switch (keysym) {
        case 0xFF08:
            return Key::backspaceKey;
        case 0xFF0D:
        case 0xFF8D:
            return Key::enterKey;
        case 0xFF1B:
            return Key::escapeKey;
        case 0xFF51:
            return Key::arrowLeft;
        case 0xFF52:
            return Key::arrowUp;
        case 0xFF53:
            return Key::arrowRight;
        case 0xFF54:
            return Key::arrowDown;
        case 0xFFFF:
            return Key::deleteKey;
        default:
            return Key::otherKey;
    }
}

int32_t x11CursorShape(MouseCursor cursor) noexcept {
    switch (cursor) {
        case MouseCursor::pointingHand:
            return 60;  // XC_hand2
        case MouseCursor::crossHair:
            return 34;  // XC_crosshair
        case MouseCursor::grabHand:
            return 58;  // XC_hand1
        case MouseCursor::upDownArrows:
            return 116;  // XC_sb_v_double_arrow
        case MouseCursor::leftRightArrows:
            return 108;  // XC_sb_h_double_arrow
        case MouseCursor::cornerArrows:
            return 14;  // XC_bottom_right_corner
        case MouseCursor::invisible:
            return -1;
        default:
            return 2;  // XC_arrow
    }
}

// ---------------------------------------------------------------------------
// Construction and destruction (host's thread)
// ---------------------------------------------------------------------------

X11Window::X11Window(IWindowListener* listener, WindowSizeLimits limits) noexcept
    : _listener(listener), _sizeLimits(limits) {
    timespec ts;
    _hasMonotonicClock = clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
    _eventMutex.lazyThreadSafeInitialization();
    _dirtyMutex.lazyThreadSafeInitialization();
    _wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

X11Window* X11Window::create(WindowUsage, void* parentWindow, IWindowListener* listener, int32_t width,
                             int32_t height, WindowSizeLimits limits, bool parentMustFollow) noexcept {
    if (listener == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        fprintf(stderr, "X11Window: invalid window size %d x %d; the editor window is not opened\n", int(width),
                int(height));
        return nullptr;
    }
    // The window's two threads start inside the guard and inherit its mask;
    // they keep SIGPIPE blocked anyway (see brokenpipe.h).
    BrokenPipeGuard quietBrokenPipe;
    // The constructor is private: windows are made only here.
    X11Window* window = new (mallocOrDie(sizeof(X11Window))) X11Window(listener, limits);
    if (window->_wakeFd < 0) {
        fprintf(stderr, "X11Window: cannot make the event thread's wake-up descriptor (%s); "
                        "the editor window is not opened\n", strerror(errno));
        destroyAndFree(window);
        return nullptr;
    }
    Display* display = acquireX11();
    if (display == nullptr) {
        destroyAndFree(window);
        return nullptr;
    }
    window->_displayAcquired = true;
    window->_parentMustFollow = parentMustFollow && parentWindow != nullptr;

    // The window exists (unmapped) before its listener is asked for the
    // buffer, and that happens outside _x11Mutex: the listener runs under the
    // window's own mutexes, which come first in the lock order.
    const char* refusal = window->createX11Window(parentWindow, width, height);
    if (refusal == nullptr) {
        window->notifySize(width, height);
        refusal = window->showX11Window();
    }
    if (refusal != nullptr) {
        fprintf(stderr, "%s (parent window 0x%lx); the editor window is not opened\n", refusal,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parentWindow)));
        destroyAndFree(window);
        return nullptr;
    }
    return window;
}

// Makes the window, unmapped. The reason of a refusal, or null.
const char* X11Window::createX11Window(void* parentWindow, int32_t width, int32_t height) noexcept {
    const char* refusal = "X11Window: the connection to the X server is lost";
    withX11([&] {
        refusal = createX11WindowLocked(parentWindow, width, height);
        return true;
    });
    return refusal;
}

const char* X11Window::createX11WindowLocked(void* parentWindow, int32_t width, int32_t height) noexcept {
    Display* display = _display.load(std::memory_order_acquire);
    _screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, _screen);
    _visual = visual;
    if (!visualShowsBGRA8(display, _screen, visual))
        return "X11Window: the X display's default visual is not 24-bit TrueColor with 32-bit pixels";
    XkbSetDetectableAutoRepeat(display, True, nullptr);  // held keys repeat as presses without releases

    _nextOpen = _openWindows;
    _openWindows = this;
    Window parent = parentWindow != nullptr ? Window(reinterpret_cast<uintptr_t>(parentWindow))
                                            : RootWindow(display, _screen);
    _parentId = parent;
    _colormap = XCreateColormap(display, parent, visual, AllocNone);

    XSetWindowAttributes attributes{};
    attributes.border_pixel = BlackPixel(display, _screen);
    attributes.colormap = _colormap;
    attributes.event_mask = kEventMask;
    _windowId = XCreateWindow(display, parent, 0, 0, unsigned(width), unsigned(height), 0, 24, InputOutput, visual,
                              CWBorderPixel | CWEventMask | CWColormap, &attributes);
    // Errors are asynchronous: wait for the server's answer before going on,
    // so that a dead parent is refused here and not half used.
    XSync(display, False);
    return windowGone() ? "X11Window: the X server refused the window" : nullptr;
}

// Maps the window and starts both threads. The reason of a refusal, or null.
const char* X11Window::showX11Window() noexcept {
    const char* refusal = "X11Window: the connection to the X server is lost";
    withX11([&] {
        refusal = showX11WindowLocked();
        return true;
    });
    return refusal;
}

const char* X11Window::showX11WindowLocked() noexcept {
    if (windowGone()) return "X11Window: the X server refused the window";
    Display* display = _display.load(std::memory_order_acquire);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", True);
    _deleteWindowAtom = deleteWindow;
    if (deleteWindow != None) XSetWMProtocols(display, _windowId, &deleteWindow, 1);
    XMapRaised(display, _windowId);
    XSelectInput(display, _windowId, kEventMask);
    // The parent's own resizes, to learn of one that follows late.
    if (_parentMustFollow) XSelectInput(display, Window(_parentId), StructureNotifyMask);
    // The screen's own graphics context (default values, as a new one would
    // have): nothing per window to free, even after a lost connection.
    _graphicsContext = DefaultGC(display, _screen);
    createHiddenCursor();
    XSync(display, False);
    if (windowGone()) return "X11Window: the X server refused the window";

    const int64_t now = getTimeUs();
    _creationTimeUs = now;
    _lastAnimationTimeUs = now;
    // The first click is never a double click.
    _lastClickTimeUs = now - 2 * kDoubleClickUs;
    _timerThread.start(&X11Window::timerThreadEntry, this);
    _eventThread.start(&X11Window::eventThreadEntry, this);
    return nullptr;
}

void X11Window::createHiddenCursor() noexcept {
    Display* display = _display.load(std::memory_order_acquire);
    static const char zeroBits[8] = {};
    XColor black{};
    _hiddenCursorPixmap = XCreateBitmapFromData(display, RootWindow(display, _screen), zeroBits, 8, 8);
    _hiddenCursor = XCreatePixmapCursor(display, _hiddenCursorPixmap, _hiddenCursorPixmap, &black, &black, 0, 0);
}

// With _x11Mutex held: what the window manager and an embedding toolkit read
// as the window's sizes: the base size is the current one, which is what an
// embedding toolkit takes as the natural size of the window (suil's Gtk3
// wrapper also as its smallest, so it shrinks with the window), and the
// largest size. No minimum: suil's Gtk2 wrapper (Ardour's) reads the hints
// once, asks its container for the minimum as its size and keeps the window
// between minimum and maximum, which pins the editor at its smallest size.
void X11Window::setSizeHints(int32_t width, int32_t height) noexcept {
    if (windowGone() || width <= 0 || height <= 0) return;
    XSizeHints hints{};
    hints.flags = PBaseSize;
    hints.base_width = width;
    hints.base_height = height;
    const WindowSizeLimits& l = _sizeLimits;
    if (l.maxWidth > 0 && l.maxHeight > 0) {
        hints.flags |= PMaxSize;
        hints.max_width = l.maxWidth;
        hints.max_height = l.maxHeight;
    }
    XSetWMNormalHints(_display.load(std::memory_order_acquire), Window(_windowId), &hints);
}

X11Window::~X11Window() {
    BrokenPipeGuard quietBrokenPipe;
    _stopThreads.store(true, std::memory_order_release);
    wakeEventThread(true);
    _eventThread.join();
    _timerThread.join();
    if (_displayAcquired) {
        withX11([&] {
            releaseX11Window();
            return true;
        });
        _x11Mutex.lock();
        unlinkFromOpenWindows();
        _x11Mutex.unlock();
        releaseX11();
    }
    free(_queue);
    if (_graphicImage != nullptr) XFree(_graphicImage);  // the structure only: the pixels are the listener's
    _graphicImage = nullptr;
    if (_wakeFd >= 0) close(_wakeFd);
    _eventMutex.destroy();
    _dirtyMutex.destroy();
}

// With _x11Mutex held.
void X11Window::unlinkFromOpenWindows() noexcept {
    for (X11Window** p = &_openWindows; *p != nullptr; p = &(*p)->_nextOpen) {
        if (*p == this) {
            *p = _nextOpen;
            break;
        }
    }
}

// Inside a withX11 section, after both threads ended; not reached once the
// connection is lost (the window's server-side resources went with it).
void X11Window::releaseX11Window() noexcept {
    Display* display = _display.load(std::memory_order_acquire);
    // A DestroyNotify still on its way (the host destroyed the parent) means
    // the window is gone already.
    XSync(display, False);
    pumpEvents(display);
    XEvent event;
    while (popEvent(event)) {
        if (event.type == DestroyNotify && event.xdestroywindow.window == Window(_windowId))
            _destroyed.store(true, std::memory_order_release);
    }
    if (_hiddenCursor != 0) XFreeCursor(display, _hiddenCursor);
    if (_hiddenCursorPixmap != 0) XFreePixmap(display, _hiddenCursorPixmap);
    if (_colormap != 0) XFreeColormap(display, _colormap);
    if (_windowId != 0 && !windowGone()) XDestroyWindow(display, Window(_windowId));
    // The parent stays watched while another open window watches it.
    bool parentWatched = !_parentMustFollow || windowGone();
    for (X11Window* w = _openWindows; w != nullptr; w = w->_nextOpen)
        parentWatched = parentWatched || (w != this && w->_parentMustFollow && w->_parentId == _parentId);
    if (!parentWatched) XSelectInput(display, Window(_parentId), NoEventMask);
    XSync(display, False);
}

// The events the event thread acts on; every other kind is dropped as it
// arrives.
bool isHandledEventType(int type) noexcept {
    switch (type) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify:
        case Expose:
        case DestroyNotify:
        case ConfigureNotify:
            return true;
        default:
            return false;
    }
}

void X11Window::deliver(const XEvent& event) noexcept {
    const Window id = event.xany.window;
    if (id == 0) return;
    for (X11Window* w = _openWindows; w != nullptr; w = w->_nextOpen) {
        if (w->_windowId != id) continue;
        if (isHandledEventType(event.type) && w->pushEvent(event)) w->wakeEventThread(false);
        return;
    }
    // A watched parent's resize goes to every window it must follow.
    if (event.type != ConfigureNotify) return;
    for (X11Window* w = _openWindows; w != nullptr; w = w->_nextOpen) {
        if (w->_parentMustFollow && w->_parentId == id && w->pushEvent(event)) w->wakeEventThread(false);
    }
}

// The window's own queue (a ring that doubles when full), under _x11Mutex.
// False when the event cannot be kept (no memory): it is dropped.
bool X11Window::pushEvent(const XEvent& event) noexcept {
    if (_queueCount == _queueCapacity) {
        const int32_t capacity = _queueCapacity == 0 ? 16 : 2 * _queueCapacity;
        auto* grown = static_cast<XEvent*>(malloc(sizeof(XEvent) * size_t(capacity)));
        if (grown == nullptr) return false;
        for (int32_t i = 0; i < _queueCount; ++i) grown[i] = _queue[(_queueHead + i) % _queueCapacity];
        free(_queue);
        _queue = grown;
        _queueCapacity = capacity;
        _queueHead = 0;
    }
    _queue[(_queueHead + _queueCount) % _queueCapacity] = event;
    ++_queueCount;
    return true;
}

bool X11Window::popEvent(XEvent& event) noexcept {
    if (_queueCount == 0) return false;
    event = _queue[_queueHead];
    _queueHead = (_queueHead + 1) % _queueCapacity;
    --_queueCount;
    return true;
}

void X11Window::onWindowReportedMissing(uint64_t windowId) noexcept {
    for (X11Window* w = _openWindows; w != nullptr; w = w->_nextOpen) {
        if (windowId != 0 && (w->_windowId == windowId || w->_parentId == windowId))
            w->_destroyed.store(true, std::memory_order_release);
    }
}

void X11Window::onConnectionLost() noexcept {
    for (X11Window* w = _openWindows; w != nullptr; w = w->_nextOpen) {
        w->_destroyed.store(true, std::memory_order_release);
        w->wakeEventThread(true);  // it waits on the wake-up descriptor alone from now on
    }
}

void X11Window::wakeEventThread(bool always) noexcept {
    // Delivery wakes a thread once until it looks at its queue again (under
    // _x11Mutex, like delivery); closing and a lost connection always write.
    if (_wakePending.exchange(true, std::memory_order_acq_rel) && !always) return;
    const uint64_t one = 1;
    while (write(_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int32_t X11Window::openWindowCount() noexcept { return _x11Counter.load(std::memory_order_relaxed); }

int32_t X11Window::queuedEventCount() noexcept {
    int32_t count = 0;
    withX11([&] {
        Display* display = _display.load(std::memory_order_acquire);
        if (display != nullptr) count = int32_t(XEventsQueued(display, QueuedAlready));
        for (X11Window* w = _openWindows; w != nullptr; w = w->_nextOpen) count += w->_queueCount;
        return false;
    });
    return count;
}

// ---------------------------------------------------------------------------
// IWindow
// ---------------------------------------------------------------------------

void X11Window::waitEventAndDispatch() {
    BrokenPipeGuard quietBrokenPipe;
    XEvent event;
    for (;;) {
        if (windowGone() || _stopThreads.load(std::memory_order_acquire)) return;
        if (takeEvent(event)) {
            processEvent(event);
            return;
        }
        waitForEvents();
    }
}

// A host that destroyed the parent and synced with the server has not
// waited for our DestroyNotify: the server is asked about the window, and
// a window that is gone gets an error, which marks it gone (onX11Error).
bool X11Window::terminated() {
    if (windowGone()) return true;
    BrokenPipeGuard quietBrokenPipe;
    withX11([&] {
        int32_t width = 0, height = 0;
        if (!windowGone()) serverSize(_windowId, width, height);
        return true;
    });
    return windowGone();
}

uint32_t X11Window::getTimeMs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

void* X11Window::systemHandle() { return reinterpret_cast<void*>(uintptr_t(_windowId)); }

bool X11Window::requestResize(int32_t width, int32_t height, bool) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    BrokenPipeGuard quietBrokenPipe;
    bool resized = false;
    withX11([&] {
        if (windowGone()) return false;
        Display* display = _display.load(std::memory_order_acquire);
        if (_parentMustFollow) {
            int32_t parentWidth = 0, parentHeight = 0;
            if (!serverSize(_parentId, parentWidth, parentHeight)) return true;
            if (_parentRefuses) {
                // In the gesture that saw the parent keep its size, and the
                // parent still at it: it will not take this one either
                // (unless it is its own). A new gesture asks again.
                const bool sameGesture = _refusedGesture == _gesture.load(std::memory_order_acquire);
                const bool parentUnchanged = parentWidth == _parentWidthBefore && parentHeight == _parentHeightBefore;
                if (sameGesture && parentUnchanged && (parentWidth != width || parentHeight != height))
                    return true;
                _parentRefuses = false;
            }
            if (_parentCheckDueUs.load(std::memory_order_relaxed) == 0) {
                _parentWidthBefore = parentWidth;
                _parentHeightBefore = parentHeight;
            }
            _askedWidth = width;
            _askedHeight = height;
            _askedAtUs = getTimeUs();
            _parentCheckDueUs.store(_askedAtUs + _parentFollowWaitUs, std::memory_order_release);
        }
        // The hints first: a host that follows the resize reads them.
        setSizeHints(width, height);
        XResizeWindow(display, Window(_windowId), unsigned(width), unsigned(height));
        XFlush(display);
        if (!_firstFrameStarted.load(std::memory_order_acquire))
            _resizeAskedBeforeFirstFrame.store(true, std::memory_order_release);
        resized = true;
        return true;
    });
    return resized && !windowGone();
}

// With _x11Mutex held: the size the server gives `window`; false when it
// cannot be read (a window that is gone: the error handler marks ours gone
// too when it was ours or our parent).
bool X11Window::serverSize(uint64_t window, int32_t& width, int32_t& height) noexcept {
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(_display.load(std::memory_order_acquire), Window(window), &root, &x, &y, &w, &h, &border,
                     &depth) == 0)
        return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

// Timer thread: once the parent had its time to take a self-resize, a
// parent of another size gets the window back at its own size. With no
// check due, no Xlib call and no Xlib mutex.
void X11Window::checkParentFollowed() noexcept {
    const int64_t due = _parentCheckDueUs.load(std::memory_order_acquire);
    if (due == 0 || getTimeUs() < due) return;
    bool refused = false;
    withX11([&] {
        // A resize asked meanwhile has moved the check later.
        if (_parentCheckDueUs.load(std::memory_order_relaxed) != due) return false;
        _parentCheckDueUs.store(0, std::memory_order_release);
        int32_t parentWidth = 0, parentHeight = 0;
        if (windowGone() || !serverSize(_parentId, parentWidth, parentHeight)) return true;
        if (parentWidth == _askedWidth && parentHeight == _askedHeight) return true;
        // The area the host shows, within the sizes the window may take.
        const WindowSizeLimits& l = _sizeLimits;
        int32_t width = parentWidth, height = parentHeight;
        if (l.minWidth > 0 && l.minHeight > 0) {
            width = width > l.minWidth ? width : l.minWidth;
            height = height > l.minHeight ? height : l.minHeight;
        }
        if (l.maxWidth > 0 && l.maxHeight > 0) {
            width = width < l.maxWidth ? width : l.maxWidth;
            height = height < l.maxHeight ? height : l.maxHeight;
        }
        width = width < 1 ? 1 : (width > 32767 ? 32767 : width);
        height = height < 1 ? 1 : (height > 32767 ? 32767 : height);
        _parentRefuses = parentWidth == _parentWidthBefore && parentHeight == _parentHeightBefore;
        _refusedGesture = _gesture.load(std::memory_order_acquire);
        _parentWidthBefore = parentWidth;
        _parentHeightBefore = parentHeight;
        Display* display = _display.load(std::memory_order_acquire);
        setSizeHints(width, height);
        XResizeWindow(display, Window(_windowId), unsigned(width), unsigned(height));
        XFlush(display);
        refused = true;
        return true;
    });
    if (!refused) return;
    MutexLock lock(_eventMutex);
    _listener->onResizeRefused();
}

// Event thread: the parent took a size. A parent that reaches the size
// last asked of it after the check had given up on it (a host that follows,
// late) is not one that keeps its size: the editor may ask again. How long
// it took, on time or late, tells how long to wait for it from then on.
void X11Window::parentResized(int32_t width, int32_t height) noexcept {
    const int64_t now = getTimeUs();
    withX11([&] {
        if (width != _askedWidth || height != _askedHeight) return false;
        _parentRefuses = false;
        if (_askedAtUs == 0) return false;  // one answer per ask
        const int64_t wait = 2 * (now - _askedAtUs);
        if (wait > _parentFollowWaitUs)
            _parentFollowWaitUs = wait < kParentFollowMaxUs ? wait : kParentFollowMaxUs;
        _askedAtUs = 0;
        return false;
    });
}

int64_t X11Window::getTimeUs() const noexcept {
    if (_hasMonotonicClock) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// ---------------------------------------------------------------------------
// Timer thread
// ---------------------------------------------------------------------------

void X11Window::timerThreadEntry(void* self) noexcept { static_cast<X11Window*>(self)->timerLoop(); }

void X11Window::timerLoop() noexcept {
    blockBrokenPipeOnThisThread();
    for (;;) {
        doAnimation();
        checkParentFollowed();
        sendRepaintIfUIDirty();
        setCursor();
        if (_stopThreads.load(std::memory_order_acquire)) return;
        timespec delay{0, kTimerTickNs};
        nanosleep(&delay, nullptr);
    }
}

void X11Window::doAnimation() noexcept {
    const int64_t now = getTimeUs();
    const double dt = double(now - _lastAnimationTimeUs) * 1e-6;
    const double time = double(now - _creationTimeUs) * 1e-6;
    _lastAnimationTimeUs = now;
    MutexLock lock(_eventMutex);
    _listener->onAnimate(dt, time);
}

// Nothing dirty: no Xlib call and no _x11Mutex.
void X11Window::sendRepaintIfUIDirty() noexcept {
    Box box;
    {
        MutexLock lock(_dirtyMutex);
        _listener->recomputeDirtyAreas();
        _dirtyAreasComputed.store(true, std::memory_order_release);
        box = _listener->getDirtyRectangle();
    }
    // X carries positions and sizes in 16 bits; the event thread clips to
    // the window buffer.
    box = box.intersection(Box(0, 0, 32767, 32767));
    if (box.empty() || box.width() < 0 || box.height() < 0) return;

    withX11([&] {
        if (windowGone()) return false;
        Display* display = _display.load(std::memory_order_acquire);
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.display = display;
        event.xexpose.window = Window(_windowId);
        event.xexpose.x = box.min.x;
        event.xexpose.y = box.min.y;
        event.xexpose.width = box.width();
        event.xexpose.height = box.height();
        event.xexpose.count = 0;
        XSendEvent(display, Window(_windowId), False, ExposureMask, &event);
        XFlush(display);
        return true;
    });
}

void X11Window::setCursor() noexcept {
    const MouseCursor wanted = _listener->getMouseCursor();
    if (wanted == _currentCursor) return;
    withX11([&] {
        if (windowGone()) return false;
        Display* display = _display.load(std::memory_order_acquire);
        const int32_t shape = x11CursorShape(wanted);
        if (shape < 0) {
            XDefineCursor(display, Window(_windowId), Cursor(_hiddenCursor));
        } else {
            // The window keeps the cursor; the server frees it once unused.
            Cursor cursor = XCreateFontCursor(display, unsigned(shape));
            XDefineCursor(display, Window(_windowId), cursor);
            XFreeCursor(display, cursor);
        }
        XFlush(display);
        _currentCursor = wanted;
        return true;
    });
}

// ---------------------------------------------------------------------------
// Event thread
// ---------------------------------------------------------------------------

void X11Window::eventThreadEntry(void* self) noexcept { static_cast<X11Window*>(self)->eventLoop(); }

void X11Window::eventLoop() noexcept {
    blockBrokenPipeOnThisThread();
    XEvent event;
    while (!_stopThreads.load(std::memory_order_acquire)) {
        if (takeEvent(event))
            processEvent(event);
        else
            waitForEvents();
    }
}

// Takes the window's next event (of any type) off the connection's queue,
// after moving what the socket holds into it; never waits. Only when the
// window has nothing left does it wake the owners of the rest: the thread
// comes back here before it sleeps, and a long queue is not scanned once per
// event taken.
bool X11Window::takeEvent(XEvent& event) noexcept {
    bool taken = false;
    withX11([&] {
        // What this thread reads for itself here it takes here: no wake-up
        // is written for it (it would only cost this thread another trip
        // through poll).
        _wakePending.store(true, std::memory_order_release);
        if (_queueCount == 0) pumpEvents(_display.load(std::memory_order_acquire));
        taken = popEvent(event);
        // Cleared under _x11Mutex, as delivery sets it: a delivery after this
        // section leaves the descriptor readable for waitForEvents.
        _wakePending.store(false, std::memory_order_release);
        return false;
    });
    return taken;
}

// Sleeps until the X connection has data to read or the thread is woken
// (an event read for this window by another thread, closing, a lost
// connection). Once the connection is lost only a wake-up ends the wait.
void X11Window::waitForEvents() noexcept {
    pollfd fds[2] = {{_wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (!_connectionLost.load(std::memory_order_acquire)) {
        fds[1].fd = _connectionFd.load(std::memory_order_acquire);
        count = 2;
    }
    if (poll(fds, count, -1) > 0 && (fds[0].revents & POLLIN) != 0) {
        uint64_t wakeUps = 0;
        while (read(_wakeFd, &wakeUps, sizeof wakeUps) < 0 && errno == EINTR) {
        }
    }
}

void X11Window::processEvent(XEvent& event) noexcept {
    Display* display = _display.load(std::memory_order_acquire);
    switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            KeySym keysym = 0;
            const bool translated = withX11([&] {
                XLookupString(&event.xkey, nullptr, 0, &keysym, nullptr);
                return true;
            });
            if (!translated) break;
            if (event.type == KeyPress) _gesture.fetch_add(1, std::memory_order_acq_rel);
            const Key key = convertKeyFromX11(uint64_t(keysym));
            MutexLock lock(_eventMutex);
            if (event.type == KeyPress)
                _listener->onKeyDown(key);
            else
                _listener->onKeyUp(key);
            break;
        }
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            const int64_t now = getTimeUs();
            const bool isDoubleClick = now - _lastClickTimeUs <= kDoubleClickUs;
            _lastClickTimeUs = now;
            _lastMouseX = b.x;
            _lastMouseY = b.y;
            const MouseState state = mouseStateFromX11(b.state);
            const bool wheel = b.button == Button4 || b.button == Button5;
            if (!wheel) _gesture.fetch_add(1, std::memory_order_acq_rel);
            MutexLock lock(_eventMutex);
            if (wheel)
                _listener->onMouseWheel(b.x, b.y, 0, b.button == Button4 ? 1 : -1, state);
            else
                _listener->onMouseClick(b.x, b.y, mouseButtonFromX11(b.button), isDoubleClick, state);
            break;
        }
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            _lastMouseX = b.x;
            _lastMouseY = b.y;
            if (b.button == Button4 || b.button == Button5) break;
            _gesture.fetch_add(1, std::memory_order_acq_rel);
            MutexLock lock(_eventMutex);
            _listener->onMouseRelease(b.x, b.y, mouseButtonFromX11(b.button), mouseStateFromX11(b.state));
            break;
        }
        case MotionNotify: {
            const XMotionEvent& m = event.xmotion;
            if (_firstMotionAfterEnter) {
                _lastMouseX = m.x;
                _lastMouseY = m.y;
                _firstMotionAfterEnter = false;
            }
            {
                MutexLock lock(_eventMutex);
                _listener->onMouseMove(m.x, m.y, m.x - _lastMouseX, m.y - _lastMouseY, mouseStateFromX11(m.state));
            }
            _lastMouseX = m.x;
            _lastMouseY = m.y;
            break;
        }
        case EnterNotify: {
            // Only the pointer coming back from where the window heard none
            // of its motion restarts the deltas. A grab taken or released (a
            // window manager's click grab, a host's menu) sends crossings
            // while the pointer stays put; and while a button pressed in the
            // window is held, the window hears every motion, inside it or
            // not (a grip drag that shrinks the window under the pointer
            // leaves and enters it): the drag keeps every movement.
            const XCrossingEvent& c = event.xcrossing;
            constexpr unsigned kButtonsHeld = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
            if (c.mode == NotifyNormal && (c.state & kButtonsHeld) == 0) _firstMotionAfterEnter = true;
            break;
        }
        case LeaveNotify: {
            MutexLock lock(_eventMutex);
            _listener->onMouseExitedWindow();
            break;
        }
        case Expose: {
            {
                MutexLock lock(_dirtyMutex);
                if (!_dirtyAreasComputed.load(std::memory_order_acquire)) {
                    _listener->recomputeDirtyAreas();
                    _dirtyAreasComputed.store(true, std::memory_order_release);
                }
            }
            _eventMutex.lock();
            _dirtyMutex.lock();
            // The first frame goes out whole: drawn at a size taken ahead of
            // its ConfigureNotify, it is larger than this event's area.
            const bool firstFrame = !_firstFrameStarted.load(std::memory_order_relaxed);
            const bool resized = firstFrame && takeResizeAskedBeforeFirstFrame();
            _listener->onDraw(WindowPixelFormat::BGRA8);
            _dirtyMutex.unlock();
            _eventMutex.unlock();
            if (resized) describeBuffer(_width, _height);

            // Only what lies inside the buffer goes out: a box beyond it would
            // make Xlib read past the pixels.
            const XExposeEvent& e = event.xexpose;
            withX11([&] {
                if (_graphicImage == nullptr || windowGone()) return false;
                const Box buffer(0, 0, _graphicImage->width, _graphicImage->height);
                const Box area =
                    firstFrame ? buffer : Box(e.x, e.y, e.x + e.width, e.y + e.height).intersection(buffer);
                if (area.empty()) return false;
                XPutImage(display, Window(_windowId), _graphicsContext, _graphicImage, area.min.x, area.min.y,
                          area.min.x, area.min.y, unsigned(area.width()), unsigned(area.height()));
                XFlush(display);
                return true;
            });
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == Window(_windowId)) _destroyed.store(true, std::memory_order_release);
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == Window(_windowId))
                notifySize(event.xconfigure.width, event.xconfigure.height);
            else
                parentResized(event.xconfigure.width, event.xconfigure.height);
            break;
        default:
            // Everything else addressed to the window (client messages,
            // map, reparent and gravity notices) is taken off and dropped.
            break;
    }
}

// Event thread, under the window's mutexes, before the first frame is
// drawn; true when it resized the buffer. A host that sets the size
// right after showing the editor (restoring a size) would otherwise get a
// whole frame at the first size and then another at its own. When a resize
// was asked before the first frame, the server is asked for the window's
// size: requests on one connection are taken in order, so a resize the
// server made is seen here, ahead of its ConfigureNotify (which then finds
// the size taken and does nothing). A resize the server did not make (a
// host that redirects it and keeps the size) is not taken: the frame is
// drawn at the size the window has, and a later ConfigureNotify resizes as
// usual.
bool X11Window::takeResizeAskedBeforeFirstFrame() noexcept {
    _firstFrameStarted.store(true, std::memory_order_release);
    if (!_resizeAskedBeforeFirstFrame.exchange(false, std::memory_order_acq_rel)) return false;
    int32_t width = 0, height = 0;
    bool known = false;
    withX11([&] {
        if (windowGone()) return false;
        known = serverSize(_windowId, width, height);
        return true;
    });
    if (!known || windowGone() || width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    if (width == _width && height == _height) return false;
    _width = width;
    _height = height;
    _windowBuffer = _listener->onResized(_width, _height);
    return true;
}

// Called on the event thread, and on the host's thread while the window is
// made (before its threads start). Takes the window's mutexes, then
// _x11Mutex once they are released.
void X11Window::notifySize(int32_t width, int32_t height) noexcept {
    if (width == _width && height == _height) return;
    _width = width;
    _height = height;
    _eventMutex.lock();
    _dirtyMutex.lock();
    _windowBuffer = _listener->onResized(width, height);
    _dirtyMutex.unlock();
    _eventMutex.unlock();
    describeBuffer(width, height);
}

// Outside the window's mutexes: the image structure that puts the buffer
// on the screen, and the size hints, for a buffer of the new size.
void X11Window::describeBuffer(int32_t width, int32_t height) noexcept {
    // The image structure is made and freed by the client alone, never
    // through the connection: it is freed even after a lost connection.
    _x11Mutex.lock();
    if (_graphicImage != nullptr) XFree(_graphicImage);
    _graphicImage = nullptr;
    const ImageRef<RGBA>& b = _windowBuffer;
    // A buffer the image cannot describe (no pixels, a pitch shorter than a
    // row) is never put on the screen.
    if (b.pixels != nullptr && b.width > 0 && b.height > 0 && b.pitch >= int64_t(b.width) * 4 && b.pitch <= 0x7FFFFFFF) {
        Display* display = _display.load(std::memory_order_acquire);
        _graphicImage = XCreateImage(display, static_cast<Visual*>(_visual), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(b.pixels), unsigned(b.width), unsigned(b.height), 32,
                                     int(b.pitch));
    }
    if (_graphicImage != nullptr) {
        // The buffer holds bytes B, G, R, A: little-endian 32-bit pixels,
        // whatever the server's own byte order (Xlib swaps when they differ).
        _graphicImage->byte_order = LSBFirst;
        _graphicImage->bitmap_bit_order = LSBFirst;
    }
    _x11Mutex.unlock();
    withX11([&] {
        setSizeHints(width, height);
        return true;
    });
}

}  // namespace brumo
