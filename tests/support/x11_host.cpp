// The host's side of an editor window under a private Xvfb.
#include "support/x11_host.h"

#include <X11/Xutil.h>
#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "brumo/graphics/pngout.h"

namespace velto_test {

int threadCount() {
    // The static initialiser runs once, on the first call. It starts and joins a thread so that a
    // sanitizer's own helper thread already exists when the first count is taken.
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    // Returns -1 when /proc cannot be read.
    if (dir == nullptr) return -1;
    // /proc/self/task has one entry per thread, plus the dot entries, which are skipped.
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it runs at least once even when seconds is
    // zero or negative.
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Window makeHostWindow(Display* d, int x, int y, int width, int height) {
    // Border width and border and background pixels are all 0.
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0, 0, 0);
    XMapWindow(d, w);
    // XSync returns once the server has handled the map request.
    XSync(d, False);
    return w;
}

XvfbHost::~XvfbHost() {
    if (display != nullptr) XCloseDisplay(display);
    server.stop();
}

bool XvfbHost::start(int screenWidth, int screenHeight, int windowWidth, int windowHeight) {
    // Depth 24 is fixed because windowShows and windowPixels read pixels as 24-bit 0xRRGGBB
    // values.
    if (!server.start(screenWidth, screenHeight, 24)) return false;
    // Exporting DISPLAY lets any code that opens its connection with XOpenDisplay(nullptr) reach
    // this same server.
    server.exportDisplay();
    display = XOpenDisplay(server.displayName());
    if (display == nullptr) return false;
    window = makeHostWindow(display, 0, 0, windowWidth, windowHeight);
    return true;
}

const char* XvfbHost::error() const {
    // A running server with no connection means XOpenDisplay failed. Otherwise the server's own
    // message is returned, which start clears on each attempt.
    return server.running() && display == nullptr ? "cannot connect to the private X server" : server.error();
}

void* XvfbHost::parent() const {
    // The window id is widened through uintptr_t into a pointer-sized handle.
    return reinterpret_cast<void*>(uintptr_t(window));
}

std::vector<Window> childWindows(Display* d, Window w) {
    Window root, parent, *list = nullptr;
    unsigned n = 0;
    std::vector<Window> r;
    // XQueryTree returns zero on failure, leaving r empty; any list it did allocate is freed with
    // XFree.
    if (XQueryTree(d, w, &root, &parent, &list, &n)) r.assign(list, list + n);
    if (list) XFree(list);
    return r;
}

bool windowShows(Display* d, Window w, brumo::ImageRef<brumo::RGBA> ref) {
    // Only the ref-sized top-left corner is fetched; a null image (window gone) counts as not
    // matching.
    XImage* image = XGetImage(d, w, 0, 0, unsigned(ref.width), unsigned(ref.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool same = true;
    for (int32_t y = 0; y < ref.height && same; ++y)
        for (int32_t x = 0; x < ref.width && same; ++x) {
            const brumo::RGBA p = ref.row(y)[x];
            // The top byte of the server pixel is masked off, and ref's r, g and b are packed the
            // same way, so r 0x12, g 0x34, b 0x56 must read 0x123456; alpha is not compared. Both
            // loops stop at the first mismatch.
            same = (XGetPixel(image, x, y) & 0xFFFFFF) == ((unsigned long)p.r << 16 | p.g << 8 | p.b);
        }
    XDestroyImage(image);
    return same;
}

bool windowEventuallyShows(Display* d, Window w, brumo::ImageRef<brumo::RGBA> ref, double seconds) {
    return waitUntil([&] { return windowShows(d, w, ref); }, seconds);
}

std::vector<brumo::RGBA> windowPixels(Display* d, Window w, int* width, int* height) {
    *width = *height = 0;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return {};
    XImage* image = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    // Rows are packed at width stride. Each 0xRRGGBB pixel is split by shifts, with the uint8_t
    // casts keeping only the low byte.
    std::vector<brumo::RGBA> pixels(size_t(a.width) * size_t(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels[size_t(y) * size_t(a.width) + size_t(x)] =
                brumo::RGBA{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
        }
    XDestroyImage(image);
    *width = a.width;
    *height = a.height;
    return pixels;
}

std::string saveWindowPNG(Display* d, Window w, const char* name) {
    int width = 0, height = 0;
    std::vector<brumo::RGBA> pixels = windowPixels(d, w, &width, &height);
    // Nothing is written when the window could not be read.
    if (pixels.empty()) return "";
    // The stride is width * 4 bytes, matching the packed RGBA vector.
    return savePNG(brumo::ImageRef<brumo::RGBA>{width, height, int64_t(width) * 4, pixels.data()}, name);
}

}  // namespace velto_test
