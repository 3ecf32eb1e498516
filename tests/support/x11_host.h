// The host's side of an editor window, for tests under a private Xvfb
// (support/xvfb.h): a host window to be the parent, the windows inside it,
// what the server shows of a window, and the process's thread count (an
// editor joins every thread it started when it closes).
//
// Include after GoogleTest: Xlib's macros (None, Bool, Status) clash with it.
//
// Threads: the calls use only the Display given (one thread at a time, as
// Xlib wants); threadCount and waitUntil are safe anywhere.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "brumo/graphics/image.h"
#include "support/xvfb.h"

namespace velto_test {

// A private Xvfb with the host's own connection and one host window on it,
// for a test that opens editors inside that window. The connection closes
// and the server stops with the object.
struct XvfbHost {
    XvfbHost() = default;
    XvfbHost(const XvfbHost&) = delete;
    XvfbHost& operator=(const XvfbHost&) = delete;
    ~XvfbHost();

    // A screen of screenWidth x screenHeight, DISPLAY set to it, and a host
    // window of windowWidth x windowHeight at its top-left corner. False,
    // with the reason in error(), when the server or the connection cannot
    // be had.
    bool start(int screenWidth, int screenHeight, int windowWidth, int windowHeight);
    const char* error() const;
    // The host window as the parent handle that openUI takes.
    void* parent() const;

    Xvfb server;
    Display* display = nullptr;
    Window window = 0;
};

// Threads of this process. A sanitizer may add a helper thread of its own at
// the first thread start: one thread started and joined first brings that
// in before any count is taken.
int threadCount();

// Polls `condition` every 5 ms for at most `seconds`; true once it holds.
bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0);

// A black top-level window of the host at (x, y) of the root, mapped and
// known to the server when this returns.
Window makeHostWindow(Display* d, int x, int y, int width, int height);

// The children of w, bottom first (empty when w is gone).
std::vector<Window> childWindows(Display* d, Window w);

// True when the top-left corner of w shows exactly `ref` (RGBA8, read as the
// server's 24-bit TrueColor pixels).
bool windowShows(Display* d, Window w, brumo::ImageRef<brumo::RGBA> ref);

// windowShows, polled for at most `seconds`.
bool windowEventuallyShows(Display* d, Window w, brumo::ImageRef<brumo::RGBA> ref, double seconds = 3.0);

// What the server shows of window w, whole, as RGBA8 (alpha 255); empty
// when w is gone.
std::vector<brumo::RGBA> windowPixels(Display* d, Window w, int* width, int* height);

// Writes what the server shows of window w to png-output/<name>.png, for a
// person to look at; the path written, or "" when nothing was.
std::string saveWindowPNG(Display* d, Window w, const char* name);

}  // namespace velto_test
