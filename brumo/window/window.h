// What a window and the toolkit say to each other.
//
// The window layer turns the platform's events into the plain records
// below and hands them to an `IWindowListener` (the root's window listener);
// the rest of the editor reaches the window only through `IWindow`. Nothing
// here knows elements, and no platform type appears in this header: the X11
// window (x11window.h) is the one file that speaks Xlib.
//
// Coordinates handed to the listener are window pixels, origin top-left,
// y down.
//
// Threads: the listener is called on the window's own timer and event
// threads, under the window's event mutex (input, animation, drawing,
// resizing) and dirty mutex (dirty areas); see x11window.h.
#pragma once

#include <cstdint>

#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

enum class MouseButton : int32_t {
    left = 0,
    right = 1,
    middle = 2,
    x1 = 3,  // first extra button
    x2 = 4,  // second extra button
};

// Buttons and modifiers held, passed by value with every pointer event.
struct MouseState {
    bool leftHeld = false;
    bool rightHeld = false;
    bool middleHeld = false;
    bool extra1Held = false;
    bool extra2Held = false;
    bool ctrlHeld = false;
    bool shiftHeld = false;
    bool altHeld = false;
};

enum class Key : int32_t {
    space = 0,
    arrowUp = 1,
    arrowDown = 2,
    arrowLeft = 3,
    arrowRight = 4,
    num0 = 5, num1, num2, num3, num4, num5, num6, num7, num8, num9,
    lowerA = 15, lowerB, lowerC, lowerD, lowerE, lowerF, lowerG, lowerH, lowerI, lowerJ, lowerK, lowerL,
    lowerM, lowerN, lowerO, lowerP, lowerQ, lowerR, lowerS, lowerT, lowerU, lowerV, lowerW, lowerX,
    lowerY, lowerZ,
    upperA = 41, upperB, upperC, upperD, upperE, upperF, upperG, upperH, upperI, upperJ, upperK, upperL,
    upperM, upperN, upperO, upperP, upperQ, upperR, upperS, upperT, upperU, upperV, upperW, upperX,
    upperY, upperZ,
    backspaceKey = 67,
    enterKey = 68,
    escapeKey = 69,
    deleteKey = 70,
    otherKey = 71,  // any key not listed
};
static_assert(int32_t(Key::num9) == 14 && int32_t(Key::lowerZ) == 40 && int32_t(Key::upperZ) == 66);

// Any value outside 0..7 shows the arrow.
enum class MouseCursor : int32_t {
    arrow = 0,
    pointingHand = 1,
    crossHair = 2,
    grabHand = 3,
    upDownArrows = 4,
    leftRightArrows = 5,
    cornerArrows = 6,  // bottom-right corner
    invisible = 7,
};

// Byte order of the window buffer. The X11 window always asks for BGRA8
// (what a 24-bit TrueColor ZPixmap reads on little-endian machines).
enum class WindowPixelFormat : int32_t {
    BGRA8 = 0,
    ARGB8 = 1,
    RGBA8 = 2,
};

// What a window is for; only a child of the host's window is used.
enum class WindowUsage : int32_t {
    host = 0,
};

// The sizes a window may take, in pixels. The largest is told to the host's
// window system (its window manager, or a toolkit embedding the window); both
// bound the size a window takes from a parent that did not follow it. A side
// with a zero or negative field has no limit.
struct WindowSizeLimits {
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

// The character a key types, for text entry: ' ', '0'..'9', 'a'..'z',
// 'A'..'Z'; backspace gives 9 (read as "erase" by the text box), delete 127,
// every other key 0.
char getCharFromKey(Key key) noexcept;

// Receiver of everything a window learns. Implemented by the root's window
// listener.
class IWindowListener {
public:
    virtual ~IWindowListener() = default;
    virtual bool onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) = 0;
    virtual bool onMouseRelease(int32_t x, int32_t y, MouseButton button, MouseState mstate) = 0;
    virtual bool onMouseWheel(int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY, MouseState mstate) = 0;
    virtual void onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) = 0;
    virtual bool onKeyDown(Key key) = 0;
    virtual bool onKeyUp(Key key) = 0;
    // Draws the frame into the window buffer last returned by onResized.
    virtual void onDraw(WindowPixelFormat format) = 0;
    // The window has a new size; returns the window buffer (width x height
    // pixels, 4 bytes each) that the window puts on the screen.
    virtual ImageRef<RGBA> onResized(int32_t width, int32_t height) = 0;
    virtual void recomputeDirtyAreas() = 0;
    // Window pixels to expose next; empty when nothing changed.
    virtual Box getDirtyRectangle() = 0;
    virtual void onMouseCaptureCancelled() = 0;
    virtual void onMouseExitedWindow() = 0;
    // dt and time in seconds.
    virtual void onAnimate(double dt, double time) = 0;
    virtual MouseCursor getMouseCursor() = 0;
    // A resize the window asked for itself was undone: its host did not
    // take it. Timer thread, under the window's event mutex.
    virtual void onResizeRefused() {}
};

// The window as the rest of the editor sees it.
class IWindow {
public:
    virtual ~IWindow() = default;
    // Blocks until the window's next event and processes it as the event
    // thread does. The window's own threads never use it.
    virtual void waitEventAndDispatch() = 0;
    // True once the window is destroyed (also when its parent was). Host's
    // thread: may ask the platform, when it has not reported it yet.
    virtual bool terminated() = 0;
    // Wall-clock milliseconds, truncated to 32 bits.
    virtual uint32_t getTimeMs() = 0;
    // The native window handle (the X window id).
    virtual void* systemHandle() = 0;
    // Resizes the native window; the configure event then resizes the UI.
    // False when the window refuses (see X11Window: a host that does not
    // follow the window's own resizes).
    virtual bool requestResize(int32_t width, int32_t height, bool alwaysFalse) = 0;
};

}  // namespace brumo
