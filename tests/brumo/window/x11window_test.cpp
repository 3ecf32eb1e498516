// X11Window under a real X server (a private Xvfb): the child sits where and
// as large as asked, input arrives translated, exposes put the listener's
// buffer on the screen, cursor shapes change, closing leaves nothing behind,
// and neither a dead parent nor an unusable display takes the process down.
#include "brumo/window/x11window.h"

// GoogleTest before Xlib, whose macros (None, Bool, Status...) would clash.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brumo/core/nogc.h"
#include "support/x11_host.h"
#include "support/xvfb.h"

namespace brumo {
namespace {

using velto_test::childWindows;
using velto_test::saveWindowPNG;
using velto_test::threadCount;
using velto_test::waitUntil;

// One input call as the listener saw it.
struct Input {
    Input(std::string kind_, int x_ = 0, int y_ = 0, int a_ = 0, int b_ = 0, int button_ = -1, bool dbl = false,
          MouseState state_ = {})
        : kind(std::move(kind_)), x(x_), y(y_), a(a_), b(b_), button(button_), isDoubleClick(dbl), state(state_) {}
    std::string kind;  // click, release, wheel, move, keyDown, keyUp, exit
    int x, y, a, b;    // a, b: dx, dy for a move; the deltas for the wheel
    int button;
    bool isDoubleClick;
    MouseState state;
    Key key = Key::otherKey;
};

std::string describe(const Input& i) {
    char text[200];
    snprintf(text, sizeof(text), "%s(%d,%d a=%d b=%d button=%d dbl=%d L%dR%dM%d C%dS%dA%d key=%d)", i.kind.c_str(), i.x,
             i.y, i.a, i.b, i.button, i.isDoubleClick, i.state.leftHeld, i.state.rightHeld, i.state.middleHeld,
             i.state.ctrlHeld, i.state.shiftHeld, i.state.altHeld, int(i.key));
    return text;
}

// Records every call and owns the window buffer: a fixed pattern, on which
// onDraw paints the fills the test queued.
class FakeListener final : public IWindowListener {
public:
    static RGBA pattern(int x, int y) { return RGBA{uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t(x ^ y), 255}; }

    bool onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) override {
        Input i{"click", x, y, 0, 0, int(button), isDoubleClick, mstate};
        record(i);
        // As the editor's resizer does: the window resized from inside the
        // input handler, under the window's event mutex.
        if (X11Window* w = resizeOnClick.load()) w->requestResize(x + 100, y + 100, false);
        if (resizeOnDrag.load() != nullptr && button == MouseButton::left) {
            std::lock_guard<std::mutex> lock(mutex);
            dragFrom[0] = x;
            dragFrom[1] = y;
            dragFrom[2] = width;
            dragFrom[3] = height;
        }
        return true;
    }
    bool onMouseRelease(int32_t x, int32_t y, MouseButton button, MouseState mstate) override {
        record(Input{"release", x, y, 0, 0, int(button), false, mstate});
        return true;
    }
    bool onMouseWheel(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override {
        record(Input{"wheel", x, y, dx, dy, -1, false, mstate});
        return true;
    }
    void onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override {
        record(Input{"move", x, y, dx, dy, -1, false, mstate});
        X11Window* w = resizeOnDrag.load();
        if (w == nullptr || !mstate.leftHeld) return;
        int width = 0, height = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            width = dragFrom[2] + x - dragFrom[0];
            height = dragFrom[3] + y - dragFrom[1];
        }
        if (!w->requestResize(width, height, false)) refusedAtOnce.fetch_add(1);
    }
    bool onKeyDown(Key key) override {
        Input i{"keyDown"};
        i.key = key;
        record(i);
        return true;
    }
    bool onKeyUp(Key key) override {
        Input i{"keyUp"};
        i.key = key;
        record(i);
        return true;
    }
    void onDraw(WindowPixelFormat format) override {
        drawThread.store(gettid());
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(format, WindowPixelFormat::BGRA8);
        for (const auto& [box, colour] : pendingFills)
            for (int y = box.min.y; y < box.max.y; ++y)
                for (int x = box.min.x; x < box.max.x; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
        pendingFills.clear();
        drawnSizes.push_back({width, height});
        draws.fetch_add(1);
    }
    ImageRef<RGBA> onResized(int32_t w, int32_t h) override {
        std::lock_guard<std::mutex> lock(mutex);
        width = w;
        height = h;
        pixels.assign(size_t(w) * size_t(h), RGBA{});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = pattern(x, y);
        resizes.push_back({w, h});
        return ImageRef<RGBA>{w, h, int64_t(w) * 4, pixels.data()};
    }
    void recomputeDirtyAreas() override {
        // Held: whichever thread computes the dirty areas waits here, under
        // the window's dirty mutex, until the test lets it go.
        while (holdDirtyAreas.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        recomputes.fetch_add(1);
    }
    Box getDirtyRectangle() override {
        std::lock_guard<std::mutex> lock(mutex);
        Box b = dirty;
        dirty = Box();
        return b;
    }
    void onMouseCaptureCancelled() override { record(Input{"captureCancelled"}); }
    void onMouseExitedWindow() override { record(Input{"exit"}); }
    void onAnimate(double dt, double time) override {
        // Held: the timer thread waits here, under the window's event mutex,
        // until the test lets it go.
        if (holdAnimation.load()) {
            animationHeld = true;
            while (holdAnimation.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_GE(dt, 0.0);
        EXPECT_GE(time, lastAnimationTime);
        lastAnimationTime = time;
        ++animations;
    }
    MouseCursor getMouseCursor() override { return cursor.load(); }
    void onResizeRefused() override { refusals.fetch_add(1); }

    void record(const Input& i) {
        std::lock_guard<std::mutex> lock(mutex);
        inputs.push_back(i);
    }
    size_t inputCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return inputs.size();
    }
    std::vector<Input> takeInputs() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Input> r;
        r.swap(inputs);
        return r;
    }
    // Paints `box` with `colour` at the next draw and asks for its redraw.
    void fillAndInvalidate(Box box, RGBA colour) {
        std::lock_guard<std::mutex> lock(mutex);
        pendingFills.push_back({box, colour});
        dirty = box;
    }
    RGBA pixel(int x, int y) {
        std::lock_guard<std::mutex> lock(mutex);
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }

    std::mutex mutex;
    std::vector<Input> inputs;
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::pair<int, int>> drawnSizes;  // the buffer's size at each draw
    std::vector<RGBA> pixels;
    std::vector<std::pair<Box, RGBA>> pendingFills;
    int width = 0, height = 0;
    Box dirty;
    double lastAnimationTime = 0;
    int animations = 0;
    std::atomic<int> draws{0};
    std::atomic<int> recomputes{0};
    std::atomic<MouseCursor> cursor{MouseCursor::arrow};
    std::atomic<pid_t> drawThread{0};  // the thread onDraw ran on: the event thread
    std::atomic<X11Window*> resizeOnClick{nullptr};
    // As the editor's grip does: a left press starts a drag from the size
    // the window has, and each move with the left button held asks the
    // window for that size plus the pointer's movement since the press.
    std::atomic<X11Window*> resizeOnDrag{nullptr};
    int dragFrom[4] = {};  // x, y, width, height at the press
    std::atomic<int> refusedAtOnce{0};
    std::atomic<int> refusals{0};
    std::atomic<bool> holdAnimation{false};
    std::atomic<bool> animationHeld{false};
    std::atomic<bool> holdDirtyAreas{false};
};

// Errors that reached the handler installed before any editor window: the
// host's own handler, in a real host.
struct HostErrors {
    static inline std::atomic<int> count{0};
    static inline std::atomic<Display*> lastDisplay{nullptr};
    static int handler(Display* d, XErrorEvent*) {
        count.fetch_add(1);
        lastDisplay.store(d);
        return 0;
    }
};

// A host that embeds the window as toolkit hosts do: on a connection and a
// thread of its own, it fits its window, and the editor's window inside it,
// to the base size of the editor's size hints, each time it looks (every
// 10 ms). While `busy` (its UI thread held up elsewhere) it does not look.
class HintsFollowingHost {
public:
    HintsFollowingHost(const char* displayName, Window parent, Window child)
        : _display(XOpenDisplay(displayName)), _parent(parent), _child(child) {
        if (_display != nullptr) _thread = std::thread([this] { run(); });
    }
    ~HintsFollowingHost() {
        stop();
        if (_display != nullptr) XCloseDisplay(_display);
    }
    // Before the windows go: it looks no more.
    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    bool connected() const { return _display != nullptr; }
    std::atomic<bool> busy{false};

private:
    void run() {
        while (!_stop.load()) {
            if (!busy.load()) followOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void followOnce() {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(_display, _child, &hints, &supplied) || (hints.flags & PBaseSize) == 0) return;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(_display, _parent, &a)) return;
        if (a.width == hints.base_width && a.height == hints.base_height) return;
        XResizeWindow(_display, _parent, unsigned(hints.base_width), unsigned(hints.base_height));
        XResizeWindow(_display, _child, unsigned(hints.base_width), unsigned(hints.base_height));
        XSync(_display, False);
    }

    Display* _display;
    Window _parent, _child;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// A private Xvfb, a host connection and a host window at (0, 0) of the root.
class X11WindowTest : public ::testing::Test {
protected:
    static constexpr int kHostW = 400, kHostH = 300;
    static constexpr int kChildW = 200, kChildH = 150;

    void SetUp() override {
        ASSERT_TRUE(server.start(640, 480, 24)) << server.error();
        server.exportDisplay();
        host = XOpenDisplay(server.displayName());
        ASSERT_NE(host, nullptr);
        XSetErrorHandler(&HostErrors::handler);
        HostErrors::count = 0;
        hostWindow = makeHostWindow();
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(host, &event, &error, &major, &minor));
        moveTo(600, 450);  // outside every window but the root
    }
    void TearDown() override {
        if (host != nullptr) {
            XSetErrorHandler(nullptr);
            XCloseDisplay(host);
        }
        server.stop();
    }

    Window makeHostWindow(int x = 0, int y = 0) { return velto_test::makeHostWindow(host, x, y, kHostW, kHostH); }
    X11Window* open(FakeListener& listener, Window parent, int w = kChildW, int h = kChildH) {
        return X11Window::create(WindowUsage::host, reinterpret_cast<void*>(uintptr_t(parent)), &listener, w, h);
    }
    // A second host window, right of the first, and an editor window in it.
    X11Window* openBeside(FakeListener& listener) { return open(listener, makeHostWindow(kHostW + 10, 0)); }
    std::vector<Window> children(Window w) { return childWindows(host, w); }
    std::pair<int, int> windowSize(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(host, w, &a);
        return {a.width, a.height};
    }
    // A host window of the child's size and, inside it, a window (sizes 100 x
    // 75 to 360 x 270) whose own resizes it must follow; with `dragResizes`,
    // the listener resizes it as the editor's grip does.
    struct Following {
        Window parent = 0;
        X11Window* window = nullptr;
        Window child = 0;
        FakeListener* listener = nullptr;
    };
    Following openFollowing(FakeListener& listener, bool dragResizes = false) {
        Following f;
        f.parent = velto_test::makeHostWindow(host, 0, 0, kChildW, kChildH);
        f.window = X11Window::create(WindowUsage::host, reinterpret_cast<void*>(uintptr_t(f.parent)), &listener,
                                     kChildW, kChildH, WindowSizeLimits{100, 75, 360, 270}, true);
        f.listener = &listener;
        if (f.window != nullptr) f.child = Window(uintptr_t(f.window->systemHandle()));
        if (dragResizes) listener.resizeOnDrag = f.window;
        return f;
    }
    void closeFollowing(Following& f) {
        f.listener->resizeOnDrag = nullptr;
        destroyAndFree(f.window);
        XDestroyWindow(host, f.parent);
        XSync(host, False);
    }
    void resizeHostWindow(Window w, int width, int height) {
        XResizeWindow(host, w, unsigned(width), unsigned(height));
        XSync(host, False);
    }
    // Longer than a window gives its parent to follow.
    static void pastTheCheck() { usleep(useconds_t(X11Window::kParentFollowUs * 2)); }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(host, DefaultScreen(host), x, y, CurrentTime);
        XSync(host, False);
    }
    // Moves the pointer from (x, y) by (dx, dy) in `steps` steps, 20 ms
    // apart; with `press`, the left button goes down first.
    void dragFrom(int x, int y, int dx, int dy, bool press = true, int steps = 5) {
        moveTo(x, y);
        if (press) button(1, true);
        for (int s = 1; s <= steps; ++s) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            moveTo(x + dx * s / steps, y + dy * s / steps);
        }
    }
    void button(unsigned b, bool press) {
        XTestFakeButtonEvent(host, b, press, CurrentTime);
        XSync(host, False);
    }
    void key(KeySym sym, bool press) {
        XTestFakeKeyEvent(host, XKeysymToKeycode(host, sym), press, CurrentTime);
        XSync(host, False);
    }
    // The server's pixel at (x, y) of window w, as 0xRRGGBB.
    unsigned long screenPixel(Window w, int x, int y) {
        XImage* image = XGetImage(host, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return ~0ul;
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    // What a BGRA8 buffer pixel shows: its bytes are blue, green, red.
    static unsigned long shown(RGBA p) { return (static_cast<unsigned long>(p.b) << 16) | (p.g << 8) | p.r; }

    velto_test::Xvfb server;
    Display* host = nullptr;
    Window hostWindow = 0;
};

TEST(ConvertKeyFromX11, Table) {
    const std::pair<uint64_t, Key> cases[] = {
        {XK_space, Key::space},        {XK_0, Key::num0},           {XK_9, Key::num9},
        {XK_a, Key::lowerA},           {XK_z, Key::lowerZ},         {XK_A, Key::upperA},
        {XK_Z, Key::upperZ},           {XK_m, Key::lowerM},         {XK_Q, Key::upperQ},
        {XK_BackSpace, Key::backspaceKey}, {XK_Return, Key::enterKey}, {XK_KP_Enter, Key::enterKey},
        {XK_Escape, Key::escapeKey},   {XK_Left, Key::arrowLeft},   {XK_Up, Key::arrowUp},
        {XK_Right, Key::arrowRight},   {XK_Down, Key::arrowDown},   {XK_KP_0, Key::num0},
        {XK_KP_9, Key::num9},          {XK_KP_5, Key::num5},        {XK_Delete, Key::deleteKey},
        // Neighbours of the ranges, and keys outside the table.
        {'/', Key::otherKey},          {':', Key::otherKey},        {'@', Key::otherKey},
        {'[', Key::otherKey},          {'`', Key::otherKey},        {'{', Key::otherKey},
        {XK_Tab, Key::otherKey},       {XK_KP_Decimal, Key::otherKey}, {XK_Home, Key::otherKey},
        {XK_F1, Key::otherKey},        {XK_Shift_L, Key::otherKey}, {0x1000041, Key::otherKey},
        {0, Key::otherKey},
    };
    for (const auto& [keysym, key] : cases) EXPECT_EQ(convertKeyFromX11(keysym), key) << std::hex << keysym;
}

TEST(X11CursorShape, Table) {
    EXPECT_EQ(x11CursorShape(MouseCursor::arrow), 2);
    EXPECT_EQ(x11CursorShape(MouseCursor::pointingHand), 60);
    EXPECT_EQ(x11CursorShape(MouseCursor::crossHair), 34);
    EXPECT_EQ(x11CursorShape(MouseCursor::grabHand), 58);
    EXPECT_EQ(x11CursorShape(MouseCursor::upDownArrows), 116);
    EXPECT_EQ(x11CursorShape(MouseCursor::leftRightArrows), 108);
    EXPECT_EQ(x11CursorShape(MouseCursor::cornerArrows), 14);
    EXPECT_EQ(x11CursorShape(MouseCursor::invisible), -1);
    EXPECT_EQ(x11CursorShape(MouseCursor(8)), 2);
    EXPECT_EQ(x11CursorShape(MouseCursor(-1)), 2);
}

TEST_F(X11WindowTest, OpensAsChildAndCloseLeavesNothing) {
    const int threadsBefore = threadCount();
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(threadCount(), threadsBefore + 2);
    EXPECT_EQ(X11Window::openWindowCount(), 1);

    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_EQ(children(hostWindow), std::vector<Window>{child});
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host, child, &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, kChildW);
    EXPECT_EQ(a.height, kChildH);
    EXPECT_EQ(a.depth, 24);
    EXPECT_EQ(a.map_state, IsViewable);
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        ASSERT_EQ(listener.resizes.size(), 1u);  // the buffer is asked for before the window shows
        EXPECT_EQ(listener.resizes[0], std::make_pair(kChildW, kChildH));
    }
    EXPECT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.animations >= 3;
    }));
    EXPECT_FALSE(window->terminated());

    destroyAndFree(window);
    XSync(host, False);
    EXPECT_TRUE(children(hostWindow).empty());
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, ExposePutsTheBufferOnScreen) {
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));

    // The map's own Expose shows the whole buffer.
    const std::pair<int, int> probes[] = {{0, 0}, {1, 0}, {0, 1}, {57, 33}, {kChildW - 1, kChildH - 1}, {120, 7}};
    for (auto [x, y] : probes) {
        EXPECT_TRUE(waitUntil([&] { return screenPixel(child, x, y) == shown(FakeListener::pattern(x, y)); }))
            << x << "," << y << ": " << std::hex << screenPixel(child, x, y);
    }

    // A dirty box is exposed by the timer thread and drawn by the event
    // thread; only that box changes on the screen.
    const RGBA colour{0x12, 0x34, 0x56, 0};
    const Box box(30, 20, 90, 60);
    listener.fillAndInvalidate(box, colour);
    EXPECT_TRUE(waitUntil([&] { return screenPixel(child, 30, 20) == 0x563412; }));
    XImage* image = XGetImage(host, child, 0, 0, kChildW, kChildH, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < kChildH; ++y)
        for (int x = 0; x < kChildW; ++x) {
            const bool inside = x >= box.min.x && x < box.max.x && y >= box.min.y && y < box.max.y;
            const unsigned long want = inside ? 0x563412 : shown(FakeListener::pattern(x, y));
            wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != want;
        }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
    saveWindowPNG(host, hostWindow, "x11window-expose");  // the host window with the child at its top left

    // A dirty box reaching beyond the buffer is clipped, not read past.
    listener.fillAndInvalidate(Box(kChildW - 10, kChildH - 10, kChildW, kChildH), RGBA{0, 0, 0xFF, 0});
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        listener.dirty = Box(kChildW - 10, kChildH - 10, kChildW + 5000, kChildH + 5000);
    }
    EXPECT_TRUE(waitUntil([&] { return screenPixel(child, kChildW - 1, kChildH - 1) == 0xFF0000; }));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, MouseAndKeysArriveTranslated) {
    FakeListener listener;
    // The child inside a host window that is not at the root's origin: the
    // listener still sees window pixels.
    XMoveWindow(host, hostWindow, 20, 10);
    XSync(host, False);
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    const int ox = 20, oy = 10;  // child position on the root

    moveTo(ox + 50, oy + 40);  // enters: the first motion has no delta
    moveTo(ox + 60, oy + 45);
    button(1, true);
    button(1, false);
    button(1, true);  // within 500 ms: a double click
    button(1, false);
    key(XK_Control_L, true);
    button(3, true);
    button(3, false);
    key(XK_Control_L, false);
    key(XK_Shift_L, true);
    button(2, true);
    button(2, false);
    key(XK_Shift_L, false);
    button(4, true);  // wheel: never a click, its release ignored
    button(4, false);
    button(5, true);
    button(5, false);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Return, true);
    key(XK_Return, false);
    moveTo(600, 450);  // leaves

    // Modifier keys reach the window too, as keys outside the table.
    Input other{"keyDown"}, otherUp{"keyUp"};
    Input aDown{"keyDown"}, aUp{"keyUp"}, enterDown{"keyDown"}, enterUp{"keyUp"};
    aDown.key = aUp.key = Key::lowerA;
    enterDown.key = enterUp.key = Key::enterKey;
    const std::vector<Input> want = {
        {"move", 50, 40, 0, 0},
        {"move", 60, 45, 10, 5},
        {"click", 60, 45, 0, 0, 0, false, {}},
        {"release", 60, 45, 0, 0, 0, false, {.leftHeld = true}},
        {"click", 60, 45, 0, 0, 0, true, {}},
        {"release", 60, 45, 0, 0, 0, false, {.leftHeld = true}},
        other,
        {"click", 60, 45, 0, 0, 1, true, {.ctrlHeld = true}},
        {"release", 60, 45, 0, 0, 1, false, {.rightHeld = true, .ctrlHeld = true}},
        otherUp,
        other,
        {"click", 60, 45, 0, 0, 2, true, {.shiftHeld = true}},
        {"release", 60, 45, 0, 0, 2, false, {.middleHeld = true, .shiftHeld = true}},
        otherUp,
        {"wheel", 60, 45, 0, 1},
        {"wheel", 60, 45, 0, -1},
        aDown,
        aUp,
        enterDown,
        enterUp,
        {"exit"},
    };
    ASSERT_TRUE(waitUntil([&] { return listener.inputCount() >= want.size(); }))
        << "only " << listener.inputCount() << " calls";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<Input> got = listener.takeInputs();
    // Whether the right and middle presses still fall within 500 ms of the
    // press before them depends on the machine's speed: not checked.
    for (size_t i : {7u, 11u})
        if (i < got.size()) got[i].isDoubleClick = true;
    std::string gotText, wantText;
    for (const Input& i : got) gotText += describe(i) + "\n";
    for (const Input& i : want) wantText += describe(i) + "\n";
    EXPECT_EQ(gotText, wantText);

    // More than 500 ms after the last press: a single click again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    moveTo(ox + 5, oy + 6);
    button(1, true);
    button(1, false);
    ASSERT_TRUE(waitUntil([&] { return listener.inputCount() >= 3; }));
    const std::vector<Input> later = listener.takeInputs();
    EXPECT_EQ(describe(later[0]), describe(Input{"move", 5, 6, 0, 0}));  // first motion after entering again
    EXPECT_EQ(describe(later[1]), describe(Input{"click", 5, 6, 0, 0, 0, false, {}}));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, CursorShapesChange) {
    int event, error;
    ASSERT_TRUE(XFixesQueryExtension(host, &event, &error));
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    moveTo(100, 70);
    // The shown cursor's pixels (ARGB), as XFixes reports them.
    auto cursorImage = [&] {
        XFixesCursorImage* c = XFixesGetCursorImage(host);
        std::vector<unsigned long> r;
        if (c != nullptr) {
            r.assign(c->pixels, c->pixels + size_t(c->width) * c->height);
            r.push_back(c->width);
            r.push_back(c->height);
            XFree(c);
        }
        return r;
    };
    auto invisible = [](const std::vector<unsigned long>& image) {
        for (size_t i = 0; i + 2 < image.size(); ++i)
            if ((image[i] >> 24) != 0) return false;
        return true;
    };
    const std::vector<unsigned long> parents = cursorImage();  // nothing defined yet: the parent's cursor
    ASSERT_FALSE(parents.empty());
    EXPECT_FALSE(invisible(parents));

    listener.cursor = MouseCursor::pointingHand;
    ASSERT_TRUE(waitUntil([&] { return cursorImage() != parents; }));
    const std::vector<unsigned long> hand = cursorImage();
    listener.cursor = MouseCursor::crossHair;
    ASSERT_TRUE(waitUntil([&] { return cursorImage() != hand; }));
    const std::vector<unsigned long> cross = cursorImage();
    EXPECT_NE(cross, parents);
    listener.cursor = MouseCursor::invisible;
    EXPECT_TRUE(waitUntil([&] { return invisible(cursorImage()); }));
    listener.cursor = MouseCursor::pointingHand;
    EXPECT_TRUE(waitUntil([&] { return cursorImage() == hand; }));
    listener.cursor = MouseCursor::upDownArrows;
    EXPECT_TRUE(waitUntil([&] { return cursorImage() != hand; }));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, ResizeAndConfigure) {
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    EXPECT_TRUE(window->requestResize(300, 220, false));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.resizes.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        EXPECT_EQ(listener.resizes[1], std::make_pair(300, 220));
    }
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host, child, &a));
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 220);
    // The new buffer is the one shown.
    EXPECT_TRUE(waitUntil([&] { return screenPixel(child, 299, 219) == shown(FakeListener::pattern(299, 219)); }));

    // A configure with the current size (a move) asks for no new buffer.
    XMoveWindow(host, child, 10, 10);
    XSync(host, False);
    listener.fillAndInvalidate(Box(0, 0, 1, 1), RGBA{1, 2, 3, 0});  // one more round trip through both threads
    ASSERT_TRUE(waitUntil([&] { return screenPixel(child, 0, 0) == 0x030201; }));
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        EXPECT_EQ(listener.resizes.size(), 2u);
    }
    EXPECT_FALSE(window->requestResize(0, 10, false));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

// A host that sets the size right after opening (restoring its size) gets
// the first frame drawn once, at its size, not first at the size the window
// was made with; and the whole of it is put on the screen.
TEST_F(X11WindowTest, AResizeAskedBeforeTheFirstFrameIsTheSizeItIsDrawnAt) {
    FakeListener listener;
    // No frame is begun until the resize is asked. The timer thread is held
    // at its first tick, under the event mutex that a frame needs; the event
    // thread may reach its first Expose before that tick, but the dirty areas
    // are then not yet computed (the timer thread does it after its first
    // animation), so it computes them itself, under the dirty mutex, before
    // it takes the event mutex: and it is held there.
    listener.holdAnimation = true;
    listener.holdDirtyAreas = true;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return listener.animationHeld.load(); }));
    EXPECT_TRUE(window->requestResize(300, 220, false));
    const int drawsBefore = listener.draws.load();
    listener.holdDirtyAreas = false;
    listener.holdAnimation = false;
    ASSERT_EQ(drawsBefore, 0) << "a frame was drawn before the resize was asked";
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.resizes.size() == 2;
    }));
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return screenPixel(child, 299, 219) == shown(FakeListener::pattern(299, 219)); }));
    EXPECT_EQ(screenPixel(child, 0, 0), shown(FakeListener::pattern(0, 0)));
    // Its ConfigureNotify, which comes after, asks for no buffer again.
    listener.fillAndInvalidate(Box(0, 0, 1, 1), RGBA{1, 2, 3, 0});
    ASSERT_TRUE(waitUntil([&] { return screenPixel(child, 0, 0) == 0x030201; }));
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        ASSERT_FALSE(listener.drawnSizes.empty());
        EXPECT_EQ(listener.drawnSizes.front(), std::make_pair(300, 220));
        EXPECT_EQ(listener.resizes, (std::vector<std::pair<int, int>>{{200, 150}, {300, 220}}));
    }
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, ParentDestroyedFirstLeavesTheProcessAlive) {
    const int threadsBefore = threadCount();
    for (int round = 0; round < 4; ++round) {
        FakeListener listener;
        const Window parent = makeHostWindow();
        X11Window* window = open(listener, parent);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
        // The host destroys its window while the editor is still busy with it:
        // exposes and cursor changes keep coming.
        listener.cursor = MouseCursor(round % 8);
        XDestroyWindow(host, parent);
        XSync(host, False);
        listener.fillAndInvalidate(Box(0, 0, 10, 10), RGBA{9, 9, 9, 0});
        listener.cursor = MouseCursor::crossHair;
        if (round % 2 == 0) {
            // Closed before the window learns it is gone.
            destroyAndFree(window);
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return window->terminated(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(window->requestResize(100, 100, false));
        destroyAndFree(window);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    EXPECT_EQ(HostErrors::count.load(), 0) << "an error of the editor's connection reached the host's handler";
}

TEST_F(X11WindowTest, ErrorsOfOtherConnectionsReachTheHandlerBefore) {
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    XMapWindow(host, 0x3FFFFF);  // no such window on the host's connection
    XSync(host, False);
    EXPECT_EQ(HostErrors::count.load(), 1);
    EXPECT_EQ(HostErrors::lastDisplay.load(), host);
    destroyAndFree(window);

    // With the last window closed the host's handler is back in place.
    XMapWindow(host, 0x3FFFFF);
    XSync(host, False);
    EXPECT_EQ(HostErrors::count.load(), 2);
    EXPECT_EQ(XSetErrorHandler(&HostErrors::handler), &HostErrors::handler);
}

// A handler the host installs while an editor is open, chaining to the one
// it replaced (ours).
struct LaterHostHandler {
    static inline XErrorHandler previous = nullptr;
    static inline std::atomic<int> count{0};
    static int handler(Display* d, XErrorEvent* e) {
        count.fetch_add(1);
        return previous(d, e);
    }
};

TEST_F(X11WindowTest, AHandlerInstalledOverOursKeepsTheChain) {
    auto listener = std::make_unique<FakeListener>();
    X11Window* window = open(*listener, hostWindow);
    ASSERT_NE(window, nullptr);
    LaterHostHandler::previous = XSetErrorHandler(&LaterHostHandler::handler);
    LaterHostHandler::count = 0;
    destroyAndFree(window);  // the last window leaves the host's later handler in place
    EXPECT_EQ(XSetErrorHandler(&LaterHostHandler::handler), &LaterHostHandler::handler);

    // Reopened, and its parent destroyed under it: our errors still end in
    // our handler (through the host's), never in the first host handler.
    for (int round = 0; round < 2; ++round) {
        const Window parent = makeHostWindow();
        listener = std::make_unique<FakeListener>();
        window = open(*listener, parent);
        ASSERT_NE(window, nullptr);
        // Ours is on top again, over the host's later handler, which chains
        // to an earlier ours: a host error still reaches each host handler once.
        XMapWindow(host, 0x3FFFFF);
        XSync(host, False);
        EXPECT_EQ(HostErrors::count.load(), round + 1);
        EXPECT_EQ(LaterHostHandler::count.load(), round + 1);
        XDestroyWindow(host, parent);
        XSync(host, False);
        listener->fillAndInvalidate(Box(0, 0, 5, 5), RGBA{});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        destroyAndFree(window);
    }
    EXPECT_EQ(HostErrors::count.load(), 2) << "an error of the editor's connection reached the host's handler";
    EXPECT_EQ(LaterHostHandler::count.load(), 2);
    // Closed again: the host's later handler is on top, and each is called once.
    EXPECT_EQ(XSetErrorHandler(&LaterHostHandler::handler), &LaterHostHandler::handler);
    XMapWindow(host, 0x3FFFFF);
    XSync(host, False);
    EXPECT_EQ(HostErrors::count.load(), 3);
    EXPECT_EQ(LaterHostHandler::count.load(), 3);
}

TEST_F(X11WindowTest, TheServerGoingAwayLeavesTheProcessAlive) {
    // In a child process, which must come back through _exit(0) and not
    // through Xlib's exit(1). A lost connection leaves a few hundred bytes of
    // X records unreclaimed; _exit skips the leak check.
    XSetErrorHandler(nullptr);
    XCloseDisplay(host);  // the test's connection would die with the server
    host = nullptr;
    testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(
        {
            const int threadsBefore = threadCount();
            FakeListener listener;
            X11Window* window = open(listener, None);
            if (window == nullptr) _exit(10);
            if (!waitUntil([&] { return listener.draws.load() > 0; })) _exit(11);
            server.stop();
            if (!waitUntil([&] { return window->terminated(); })) _exit(12);
            listener.fillAndInvalidate(Box(0, 0, 5, 5), RGBA{});
            listener.cursor = MouseCursor::crossHair;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (window->requestResize(50, 50, false)) _exit(13);
            // No new window on a lost connection while one is still open.
            FakeListener other;
            if (X11Window::create(WindowUsage::host, nullptr, &other, 10, 10) != nullptr) _exit(14);
            destroyAndFree(window);
            if (threadCount() != threadsBefore) _exit(15);
            if (X11Window::openWindowCount() != 0) _exit(16);
            _exit(0);
        },
        testing::ExitedWithCode(0), "connection to the X server is lost");
}

TEST_F(X11WindowTest, RefusesAParentThatDoesNotExist) {
    const int threadsBefore = threadCount();
    FakeListener listener;
    testing::internal::CaptureStderr();
    X11Window* window = open(listener, Window(0x3FFFFF));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, WindowsShareTheDisplay) {
    FakeListener first, second;
    X11Window* a = open(first, hostWindow);
    X11Window* b = openBeside(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(X11Window::openWindowCount(), 2);
    destroyAndFree(a);
    EXPECT_EQ(X11Window::openWindowCount(), 1);
    // The second window still draws and hears the mouse.
    second.fillAndInvalidate(Box(0, 0, 4, 4), RGBA{0x40, 0x50, 0x60, 0});
    EXPECT_TRUE(waitUntil([&] { return screenPixel(Window(uintptr_t(b->systemHandle())), 0, 0) == 0x605040; }));
    moveTo(kHostW + 10 + 30, 25);
    button(1, true);
    button(1, false);
    EXPECT_TRUE(waitUntil([&] { return second.inputCount() >= 3; }));
    destroyAndFree(b);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    EXPECT_TRUE(first.inputs.empty());
}

TEST_F(X11WindowTest, OpeningWhileTheLastClosesIsSafe) {
    // Each thread keeps opening and closing its own window, so the display
    // is opened and closed over and over while the other opens or closes.
    const int threadsBefore = threadCount();
    std::atomic<int> failures{0};
    auto worker = [&](Window parent) {
        for (int i = 0; i < 12; ++i) {
            FakeListener listener;
            X11Window* w = X11Window::create(WindowUsage::host, reinterpret_cast<void*>(uintptr_t(parent)), &listener,
                                             50, 40);
            if (w == nullptr) {
                failures.fetch_add(1);
                continue;
            }
            if (i % 3 == 0) waitUntil([&] { return listener.draws.load() > 0; });
            destroyAndFree(w);
        }
    };
    const Window otherHost = makeHostWindow(kHostW + 10, 0);
    std::thread t1(worker, hostWindow), t2(worker, otherHost);
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_TRUE(children(hostWindow).empty());
    EXPECT_TRUE(children(otherHost).empty());
    EXPECT_EQ(HostErrors::count.load(), 0);
}

// Times the kernel switched thread `tid` of this process out (it slept or
// was preempted): how often it woke.
long contextSwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

TEST_F(X11WindowTest, AnIdleWindowsEventThreadSleeps) {
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    const pid_t eventThread = listener.drawThread.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the map's events are handled

    // Nothing happens for half a second: the event thread stays asleep (a
    // poll every 100 ms would wake it five times).
    const long before = contextSwitches(eventThread);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(contextSwitches(eventThread) - before, 1);

    // And it still answers at once.
    listener.fillAndInvalidate(Box(0, 0, 8, 8), RGBA{0x21, 0x43, 0x65, 0});
    EXPECT_TRUE(waitUntil([&] { return screenPixel(child, 0, 0) == 0x654321; }));
    destroyAndFree(window);
}

// Whether thread `tid` of this process sleeps in poll(), where an idle
// event thread waits (holding no lock).
bool waitsInPoll(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;  // "running"
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Stops one thread of this process where it is, inside a system call too,
// and lets it go on again. A process may not trace its own threads, so a
// child traces it. A thread stopped while it waits in poll() does not run at
// all until it goes on, and then takes the same wait up again without
// returning to its code: as if the scheduler had not run it meanwhile.
class ThreadStopper {
public:
    explicit ThreadStopper(pid_t tid) {
        int commands[2], answers[2];
        if (pipe2(commands, O_CLOEXEC) != 0) return;
        if (pipe2(answers, O_CLOEXEC) != 0) {
            close(commands[0]);
            close(commands[1]);
            return;
        }
        _child = fork();
        if (_child == 0) {
            close(commands[1]);  // its commands end when the test's end
            close(answers[0]);
            serve(tid, commands[0], answers[1]);
        }
        close(commands[0]);
        close(answers[1]);
        _commands = commands[1];
        _answers = answers[0];
        // Where the kernel lets a process trace only its descendants.
        if (_child > 0) prctl(PR_SET_PTRACER, _child, 0, 0, 0);
    }
    ~ThreadStopper() {
        // The child ends when its commands end; a traced thread goes on when
        // its tracer ends.
        if (_commands >= 0) close(_commands);
        if (_answers >= 0) close(_answers);
        if (_child > 0) waitpid(_child, nullptr, 0);
    }
    // 0 once the thread is stopped (or goes on), else the errno of the failure.
    int stop() { return ask('s'); }
    int resume() { return ask('c'); }

private:
    int ask(char command) {
        unsigned char answer = EIO;
        if (_child <= 0 || write(_commands, &command, 1) != 1 || read(_answers, &answer, 1) != 1) return EIO;
        return answer;
    }
    // The child: only system calls, as after a fork of a threaded process.
    [[noreturn]] static void serve(pid_t tid, int commands, int answers) {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        char command = 0;
        while (read(commands, &command, 1) == 1) {
            int failure = 0;
            if (command == 's') {
                int status = 0;
                if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 ||
                    ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0)
                    failure = errno;
                else if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status))
                    failure = EIO;
            } else if (ptrace(PTRACE_DETACH, tid, nullptr, nullptr) != 0) {
                failure = errno;
            }
            const unsigned char answer = static_cast<unsigned char>(failure > 0 && failure < 256 ? failure : 0);
            if (write(answers, &answer, 1) != 1) break;
        }
        _exit(0);
    }

    pid_t _child = -1;
    int _commands = -1;
    int _answers = -1;
};

// An event that another thread reads off the shared connection while the
// window's event thread waits for it is handed to the listener all the same,
// with nothing more coming from the server. Here the window's event thread is
// stopped in its wait while the other window's event thread reads the event
// (what a scheduler does when it runs one before the other); once it goes on,
// the connection has nothing left for it to see.
TEST_F(X11WindowTest, AnEventReadByAnotherThreadReachesItsWindow) {
    FakeListener reading, listener;
    // Closed before their listeners go, however the test ends.
    const auto closeWindow = [](X11Window* w) { destroyAndFree(w); };
    std::unique_ptr<X11Window, decltype(closeWindow)> other(openBeside(reading), closeWindow);
    std::unique_ptr<X11Window, decltype(closeWindow)> window(open(listener, hostWindow), closeWindow);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reading.draws.load() > 0 && listener.draws.load() > 0; }));
    moveTo(50, 40);  // enters
    ASSERT_TRUE(waitUntil([&] { return listener.inputCount() == 1; })) << "the entering motion never arrived";
    listener.takeInputs();
    const pid_t eventThread = listener.drawThread.load();
    ThreadStopper stopper(eventThread);

    const struct {
        std::function<void()> send;
        Input want;
    } steps[] = {
        {[&] { moveTo(60, 45); }, {"move", 60, 45, 10, 5}},
        {[&] { button(1, true); }, {"click", 60, 45, 0, 0, 0, false, {}}},
        {[&] { button(1, false); }, {"release", 60, 45, 0, 0, 0, false, {.leftHeld = true}}},
    };
    for (const auto& step : steps) {
        // Idle: asleep in its wait, holding no lock (nothing else comes for
        // either window meanwhile).
        ASSERT_TRUE(waitUntil([&] { return waitsInPoll(eventThread); }));
        const int stopped = stopper.stop();
        if (stopped == EPERM) GTEST_SKIP() << "this system lets no process trace another (ptrace)";
        ASSERT_EQ(stopped, 0) << strerror(stopped);
        ASSERT_TRUE(waitsInPoll(eventThread)) << "stopped outside its wait";
        step.send();
        // The other window's event thread reads it off the connection, for
        // this window.
        EXPECT_TRUE(waitUntil([&] { return X11Window::queuedEventCount() > 0; }));
        ASSERT_EQ(stopper.resume(), 0);
        EXPECT_TRUE(waitUntil([&] { return listener.inputCount() > 0; }))
            << describe(step.want) << " never reached the listener";
        const std::vector<Input> got = listener.takeInputs();
        if (got.empty()) break;
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(describe(got.front()), describe(step.want));
    }
    window.reset();
    other.reset();
    EXPECT_TRUE(reading.inputs.empty());
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, InputHandlingMayResizeTheWindow) {
    // Opening a window and resizing it from the input handler take the
    // window's mutexes and the Xlib mutex in the same order (the thread
    // sanitizer reports the two orders as a possible deadlock).
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    listener.resizeOnClick = window;
    moveTo(40, 30);
    button(1, true);
    button(1, false);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.resizes.size() == 2;
    }));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host, child, &a));
    EXPECT_EQ(a.width, 140);
    EXPECT_EQ(a.height, 130);
    listener.resizeOnClick = nullptr;
    destroyAndFree(window);
}

TEST_F(X11WindowTest, EventsOfEveryKindAreTakenOffTheQueue) {
    // Client messages sent to the window must not pile up on the shared
    // connection (its event mask does not name them).
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = child;
    message.xclient.message_type = XInternAtom(host, "VELTO_TEST_MESSAGE", False);
    message.xclient.format = 32;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 1000; ++i) {
            message.xclient.data.l[0] = i;
            XSendEvent(host, child, False, NoEventMask, &message);  // to the window's own client
        }
        XSync(host, False);
    }
    // The editor's connection holds next to nothing once they arrived.
    EXPECT_TRUE(waitUntil([&] { return X11Window::queuedEventCount() <= 2; }))
        << X11Window::queuedEventCount() << " events wait on the connection";

    // The window still draws and hears the mouse.
    listener.fillAndInvalidate(Box(0, 0, 4, 4), RGBA{0x11, 0x22, 0x33, 0});
    EXPECT_TRUE(waitUntil([&] { return screenPixel(child, 0, 0) == 0x332211; }));
    moveTo(30, 20);
    button(1, true);
    button(1, false);
    EXPECT_TRUE(waitUntil([&] { return listener.inputCount() >= 3; }));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, OnlyARealEntryRestartsTheMotionDeltas) {
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    moveTo(50, 40);  // the pointer really enters: no delta
    ASSERT_TRUE(waitUntil([&] { return listener.inputCount() >= 1; }));
    EXPECT_EQ(describe(listener.takeInputs().at(0)), describe(Input{"move", 50, 40, 0, 0}));

    // A crossing as a grab starts or ends (what a window manager's click
    // grab sends), or an entry while a button pressed in the window is held
    // (the window heard every motion), leaves the next movement whole; an
    // entry from where the window heard nothing does not.
    struct Case {
        int mode;
        unsigned state;
        int wantedDx;
    };
    const Case cases[] = {{NotifyGrab, 0, 5},
                          {NotifyUngrab, 0, 5},
                          {NotifyUngrab, Button1Mask, 5},
                          {NotifyNormal, Button1Mask, 5},
                          {NotifyNormal, Button3Mask | ShiftMask, 5},
                          {NotifyNormal, ShiftMask, 0},
                          {NotifyNormal, 0, 0}};
    int x = 50;
    for (const auto& [mode, state, wantedDx] : cases) {
        XEvent enter{};
        enter.xcrossing.type = EnterNotify;
        enter.xcrossing.window = child;
        enter.xcrossing.root = DefaultRootWindow(host);
        enter.xcrossing.mode = mode;
        enter.xcrossing.state = state;
        enter.xcrossing.detail = NotifyAncestor;
        enter.xcrossing.x = x;
        enter.xcrossing.y = 40;
        enter.xcrossing.same_screen = True;
        XSendEvent(host, child, False, EnterWindowMask, &enter);
        XSync(host, False);
        x += 5;
        moveTo(x, 40);
        ASSERT_TRUE(waitUntil([&] { return listener.inputCount() >= 1; }));
        const std::vector<Input> got = listener.takeInputs();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].a, wantedDx) << "crossing mode " << mode << ", state " << std::hex << state;
    }
    destroyAndFree(window);
}

TEST_F(X11WindowTest, AWindowShrinkingUnderADragKeepsEveryMovement) {
    // What a resize grip does: the window shrinks under the held pointer,
    // which leaves it and comes back in; every movement still counts.
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    moveTo(150, 100);
    ASSERT_TRUE(waitUntil([&] { return listener.inputCount() >= 1; }));
    button(1, true);
    XResizeWindow(host, child, 100, 80);
    XSync(host, False);
    for (auto [x, y] : {std::pair{160, 110}, {90, 70}, {80, 60}}) moveTo(x, y);
    button(1, false);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return !listener.inputs.empty() && listener.inputs.back().kind == "release";
    }));
    int dx = 0, dy = 0;
    for (const Input& i : listener.takeInputs()) {
        if (i.kind != "move") continue;
        dx += i.a;
        dy += i.b;
    }
    EXPECT_EQ(dx, 80 - 150);
    EXPECT_EQ(dy, 60 - 100);
    destroyAndFree(window);
}

// A window manager on the test's display (Debian's openbox), started and
// stopped by its process id.
class WindowManager {
public:
    ~WindowManager() { stop(); }
    bool start() {
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        return _pid > 0;
    }
    void stop() {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
};

TEST_F(X11WindowTest, ADragUnderAWindowManagerKeepsEveryMovement) {
    if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed (scripts/deps/platform.txt)";
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    // Managed: the host window is put into the window manager's frame.
    auto parentOf = [&](Window w) {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned n = 0;
        if (XQueryTree(host, w, &root, &parent, &list, &n) && list != nullptr) XFree(list);
        return parent;
    };
    ASSERT_TRUE(waitUntil([&] { return parentOf(hostWindow) != DefaultRootWindow(host); }, 20.0));

    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    ASSERT_TRUE(waitUntil([&] { return listener.draws.load() > 0; }));
    int cx = 0, cy = 0;
    Window unused;
    ASSERT_TRUE(XTranslateCoordinates(host, child, DefaultRootWindow(host), 0, 0, &cx, &cy, &unused));

    // A knob's drag: press, 8 steps of 5 pixels up, release.
    moveTo(cx + 100, cy + 100);
    ASSERT_TRUE(waitUntil([&] { return listener.inputCount() >= 1; }));
    button(1, true);
    for (int step = 1; step <= 8; ++step) moveTo(cx + 100, cy + 100 - 5 * step);
    button(1, false);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return !listener.inputs.empty() && listener.inputs.back().kind == "release";
    }));
    int dragged = 0, moves = 0;
    bool pressed = false;
    for (const Input& i : listener.takeInputs()) {
        if (i.kind == "click") pressed = true;
        if (i.kind == "move" && pressed) {
            dragged += i.b;
            ++moves;
        }
    }
    EXPECT_EQ(moves, 8);
    EXPECT_EQ(dragged, -40) << "a movement of the drag was lost";
    destroyAndFree(window);
    windowManager.stop();
}

TEST_F(X11WindowTest, SizeHintsFollowTheWindow) {
    FakeListener listener;
    const WindowSizeLimits limits{120, 90, 360, 270};
    X11Window* window = X11Window::create(WindowUsage::host, reinterpret_cast<void*>(uintptr_t(hostWindow)), &listener,
                                          kChildW, kChildH, limits);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    // What an embedding toolkit reads: base (the current size) and maximum;
    // no minimum, which suil's Gtk2 wrapper would take as the window's size.
    auto hints = [&] {
        XSizeHints h{};
        long supplied = 0;
        std::vector<int> r;
        if (XGetWMNormalHints(host, child, &h, &supplied))
            r = {int(h.flags & (PBaseSize | PMinSize | PMaxSize)), h.base_width, h.base_height, h.min_width,
                 h.min_height, h.max_width, h.max_height};
        return r;
    };
    const int flags = PBaseSize | PMaxSize;
    EXPECT_EQ(hints(), (std::vector<int>{flags, kChildW, kChildH, 0, 0, 360, 270}));

    // Resized by the editor, then by the host: the base size follows.
    ASSERT_TRUE(window->requestResize(300, 225, false));
    EXPECT_TRUE(waitUntil([&] { return hints() == std::vector<int>{flags, 300, 225, 0, 0, 360, 270}; }));
    XResizeWindow(host, child, 160, 120);
    XSync(host, False);
    EXPECT_TRUE(waitUntil([&] { return hints() == std::vector<int>{flags, 160, 120, 0, 0, 360, 270}; }));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, AParentThatKeepsItsSizeGetsTheWindowBackAtIt) {
    // A window whose parent must follow its own resizes: a host window that
    // fits itself to the editor keeps the new size; one that keeps its own
    // size gets the editor back at that size (within the limits), the
    // listener hears of it, and further self-resizes are refused at once
    // until the host window changes size.
    FakeListener listener;
    Following f = openFollowing(listener);
    ASSERT_NE(f.window, nullptr);
    X11Window* window = f.window;
    using Size = std::pair<int, int>;

    // Followed, both ways.
    for (const Size& s : {Size{300, 225}, Size{120, 90}}) {
        ASSERT_TRUE(window->requestResize(s.first, s.second, false));
        resizeHostWindow(f.parent, s.first, s.second);
        pastTheCheck();
        EXPECT_EQ(windowSize(f.child), s);
    }
    EXPECT_EQ(listener.refusals.load(), 0);

    // Not followed: back to the host's size, once.
    ASSERT_TRUE(window->requestResize(300, 225, false));
    EXPECT_TRUE(waitUntil([&] { return listener.refusals.load() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == Size{120, 90}; }));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.resizes.back() == std::pair<int, int>{120, 90};
    }));
    // From then on refused at once, but for the host's own size.
    EXPECT_FALSE(window->requestResize(200, 150, false));
    EXPECT_TRUE(window->requestResize(120, 90, false));
    pastTheCheck();
    EXPECT_EQ(windowSize(f.child), (Size{120, 90}));
    EXPECT_EQ(listener.refusals.load(), 1);

    // The host window grows on its own (larger than the editor may be):
    // the editor may ask again; not followed, it takes the largest size it
    // may have inside it.
    resizeHostWindow(f.parent, 400, 300);
    ASSERT_TRUE(window->requestResize(200, 150, false));
    EXPECT_TRUE(waitUntil([&] { return listener.refusals.load() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == Size{360, 270}; }));
    closeFollowing(f);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, AParentFollowingOnOneSideOrNoneGetsTheWindowBackAtItsSize) {
    // A self-resize is followed only when the parent takes both sides of the
    // asked size: else the window ends at the parent's size, and the
    // listener hears of it once.
    using Size = std::pair<int, int>;
    struct Case {
        const char* name;
        Size parentAfter;  // what the host window does with an ask for 300 x 225
    };
    const Case cases[] = {
        {"neither side", {200, 150}},
        {"width only", {300, 150}},
        {"height only", {200, 225}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeListener listener;
        Following f = openFollowing(listener);
        ASSERT_NE(f.window, nullptr);
        ASSERT_TRUE(f.window->requestResize(300, 225, false));
        resizeHostWindow(f.parent, c.parentAfter.first, c.parentAfter.second);
        EXPECT_TRUE(waitUntil([&] { return listener.refusals.load() == 1; }));
        EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == c.parentAfter; }));
        pastTheCheck();
        EXPECT_EQ(windowSize(f.child), c.parentAfter);
        EXPECT_EQ(listener.refusals.load(), 1);
        closeFollowing(f);
    }
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, AParentThatFollowsLateIsAskedAgain) {
    // A host that takes the asked size only after the window has put itself
    // back at the host's size (jalv.gtk3 on a loaded machine, whose window
    // then follows the editor back) does follow: its next self-resize is
    // asked of it, not refused at once.
    using Size = std::pair<int, int>;
    struct Case {
        const char* name;
        bool followsBack;  // after the late follow, back to the editor's size
    };
    for (const Case& c : {Case{"keeps the late size", false}, Case{"then follows the editor back", true}}) {
        SCOPED_TRACE(c.name);
        FakeListener listener;
        Following f = openFollowing(listener);
        ASSERT_NE(f.window, nullptr);
        ASSERT_TRUE(f.window->requestResize(300, 225, false));
        ASSERT_TRUE(waitUntil([&] { return listener.refusals.load() == 1; }));
        EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == Size{kChildW, kChildH}; }));

        resizeHostWindow(f.parent, 300, 225);
        if (c.followsBack) resizeHostWindow(f.parent, kChildW, kChildH);
        // Refused at once only until the window has read the parent's resize.
        EXPECT_TRUE(waitUntil([&] { return f.window->requestResize(120, 90, false); }));
        resizeHostWindow(f.parent, 120, 90);
        pastTheCheck();
        EXPECT_EQ(windowSize(f.child), (Size{120, 90}));
        EXPECT_EQ(listener.refusals.load(), 1);
        closeFollowing(f);
    }
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, AHostSeenFollowingSlowlyIsGivenTheTimeItTook) {
    // A host whose UI thread is slow takes a size asked of it 1.2 s later:
    // the window has put itself back by then. From then on the window waits
    // twice as long as that host took, so the next size, taken 0.9 s after
    // it was asked, stays.
    using Size = std::pair<int, int>;
    using Clock = std::chrono::steady_clock;
    FakeListener listener;
    Following f = openFollowing(listener);
    ASSERT_NE(f.window, nullptr);
    const auto followLate = [&](Size s, Clock::time_point asked, double after) {
        std::this_thread::sleep_until(asked + std::chrono::duration<double>(after));
        resizeHostWindow(f.parent, s.first, s.second);
        XResizeWindow(host, f.child, unsigned(s.first), unsigned(s.second));  // the host fits the editor in
        XSync(host, False);
    };
    Clock::time_point asked = Clock::now();
    ASSERT_TRUE(f.window->requestResize(300, 225, false));
    ASSERT_TRUE(waitUntil([&] { return listener.refusals.load() == 1; }));
    followLate({300, 225}, asked, 1.2);
    // The window has read the parent's resize (it comes before the child's).
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(listener.mutex);
        return listener.resizes.back() == Size{300, 225};
    }));

    asked = Clock::now();
    ASSERT_TRUE(f.window->requestResize(120, 90, false));
    followLate({120, 90}, asked, 0.9);
    // Past the longest wait there is.
    std::this_thread::sleep_until(asked + std::chrono::microseconds(X11Window::kParentFollowMaxUs + 200000));
    EXPECT_EQ(windowSize(f.child), (Size{120, 90}));
    EXPECT_EQ(listener.refusals.load(), 1);
    closeFollowing(f);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, AHostThatMissedOneDragFollowsTheNextOnes) {
    // A host that fits itself to the editor's size hints, busy through one
    // drag: by the time it looks, the editor is back at the host's size.
    // That host does follow: the next drag grows the editor with it, and
    // the one after shrinks it.
    using Size = std::pair<int, int>;
    FakeListener listener;
    Following f = openFollowing(listener, true);
    ASSERT_NE(f.window, nullptr);
    HintsFollowingHost follower(server.displayName(), f.parent, f.child);
    ASSERT_TRUE(follower.connected());

    follower.busy = true;
    dragFrom(195, 145, 100, 75);
    button(1, false);
    ASSERT_TRUE(waitUntil([&] { return listener.refusals.load() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == Size{kChildW, kChildH}; }));
    follower.busy = false;

    const struct {
        int x, y, dx, dy;
        Size size;
    } drags[] = {{195, 145, 100, 75, {300, 225}}, {295, 220, -150, -113, {150, 112}}};
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << "drag to " << d.size.first << "x" << d.size.second);
        dragFrom(d.x, d.y, d.dx, d.dy);
        button(1, false);
        EXPECT_TRUE(
            waitUntil([&] { return windowSize(f.child) == d.size && windowSize(f.parent) == d.size; }));
        pastTheCheck();
        EXPECT_EQ(windowSize(f.child), d.size);
        EXPECT_EQ(windowSize(f.parent), d.size);
        EXPECT_EQ(listener.refusals.load(), 1);
        EXPECT_EQ(listener.refusedAtOnce.load(), 0);
    }
    follower.stop();
    closeFollowing(f);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, AHostThatNeverFollowsPutsEachDragBackOnce) {
    // A host window of fixed size: every drag resizes the editor, which is
    // put back at the host's size once the host has not followed; the rest
    // of that drag is refused at once, with no second put-back. The next
    // drag asks again.
    using Size = std::pair<int, int>;
    FakeListener listener;
    Following f = openFollowing(listener, true);
    ASSERT_NE(f.window, nullptr);
    for (int drag = 1; drag <= 2; ++drag) {
        SCOPED_TRACE(testing::Message() << "drag " << drag);
        dragFrom(195, 145, 50, 40);
        EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == Size{250, 190}; }));
        // Held still past the check: put back, once.
        EXPECT_TRUE(waitUntil([&] { return listener.refusals.load() == drag; }));
        EXPECT_TRUE(waitUntil([&] { return windowSize(f.child) == Size{kChildW, kChildH}; }));
        const int refusedBefore = listener.refusedAtOnce.load();
        dragFrom(245, 185, 50, 35, false);
        button(1, false);
        EXPECT_TRUE(waitUntil([&] { return listener.refusedAtOnce.load() > refusedBefore; }));
        pastTheCheck();
        EXPECT_EQ(windowSize(f.child), (Size{kChildW, kChildH}));
        EXPECT_EQ(listener.refusals.load(), drag);
    }
    closeFollowing(f);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST_F(X11WindowTest, KilledByTheServerTheProcessGoesOn) {
    // Another client has the server close the editor's connection
    // (XKillClient). Nothing of ours calls into that connection again, the
    // threads join, everything of ours is freed (the leak checker of a
    // sanitizer build sees it), and once every window on it is closed a new
    // window opens on a new connection.
    const int threadsBefore = threadCount();
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        FakeListener first, second;
        X11Window* a = open(first, hostWindow);
        X11Window* b = open(second, makeHostWindow(kHostW + 10, 0));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(waitUntil([&] { return first.draws.load() > 0 && second.draws.load() > 0; }));
        XKillClient(host, XID(uintptr_t(a->systemHandle())));
        XSync(host, False);
        // Keep both windows busy while the loss is found.
        first.fillAndInvalidate(Box(0, 0, 5, 5), RGBA{});
        second.cursor = MouseCursor::crossHair;
        EXPECT_TRUE(waitUntil([&] { return a->terminated() && b->terminated(); }));
        EXPECT_FALSE(a->requestResize(80, 80, false));
        EXPECT_EQ(X11Window::queuedEventCount(), 0);
        FakeListener third;
        EXPECT_EQ(open(third, hostWindow), nullptr) << "a window opened on a lost connection";
        destroyAndFree(a);
        destroyAndFree(b);
        EXPECT_EQ(X11Window::openWindowCount(), 0);
        EXPECT_EQ(threadCount(), threadsBefore);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("connection to the X server is lost"), std::string::npos) << err;

    // The server is still there: a new window works.
    FakeListener listener;
    X11Window* window = open(listener, hostWindow);
    ASSERT_NE(window, nullptr);
    const Window child = Window(uintptr_t(window->systemHandle()));
    listener.fillAndInvalidate(Box(0, 0, 4, 4), RGBA{0x44, 0x55, 0x66, 0});
    EXPECT_TRUE(waitUntil([&] { return screenPixel(child, 0, 0) == 0x665544; }));
    destroyAndFree(window);
    EXPECT_EQ(HostErrors::count.load(), 0);
}

TEST(X11WindowRefusal, DisplayThatCannotBeOpened) {
    setenv("DISPLAY", ":65000", 1);  // nothing listens there
    FakeListener listener;
    testing::internal::CaptureStderr();
    X11Window* window = X11Window::create(WindowUsage::host, nullptr, &listener, 100, 100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(err.find("cannot open the X display"), std::string::npos) << err;
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    std::lock_guard<std::mutex> lock(listener.mutex);
    EXPECT_TRUE(listener.resizes.empty());
}

TEST(X11WindowRefusal, VisualThatIsNot24BitTrueColor) {
    for (int depth : {16, 8}) {
        velto_test::Xvfb server;
        ASSERT_TRUE(server.start(320, 240, depth)) << server.error();
        server.exportDisplay();
        const int threadsBefore = threadCount();
        FakeListener listener;
        testing::internal::CaptureStderr();
        X11Window* window = X11Window::create(WindowUsage::host, nullptr, &listener, 100, 100);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr) << depth;
        EXPECT_NE(err.find("not 24-bit TrueColor"), std::string::npos) << err;
        EXPECT_EQ(threadCount(), threadsBefore);
        EXPECT_EQ(X11Window::openWindowCount(), 0);
        Display* d = XOpenDisplay(server.displayName());
        ASSERT_NE(d, nullptr);
        Window root, parent, *list = nullptr;
        unsigned n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &list, &n);
        EXPECT_EQ(n, 0u) << "a window was left on the screen";
        if (list) XFree(list);
        XCloseDisplay(d);
    }
}

}  // namespace
}  // namespace brumo
