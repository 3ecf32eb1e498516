// The widgets in a real window: under a private Xvfb, the editor opens as a
// child of a test "host" window, XTest drags a knob and clicks a switch,
// and the parameters change, the screen shows the knob's new frame, and the
// host saw closed gestures only.
// GoogleTest and the toolkit before Xlib, whose macros (None, Bool, Status,
// WindingRule...) would clash with their names.
#include <gtest/gtest.h>

#include "brumo/graphics/pngout.h"
#include "support/xvfb.h"
#include "widget_editor.h"
#include "support/x11_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace brumo;
using namespace widgettest;

namespace {

// The drag goes through the editor's timer and event threads and the server:
// slow under a loaded machine or a sanitizer.
bool waitUntil(const std::function<bool()>& condition) { return velto_test::waitUntil(condition, 10.0); }

}  // namespace

TEST(WidgetsX11, XTestDragsAKnobAndTogglesASwitch) {
    velto_test::Xvfb server;
    ASSERT_TRUE(server.start(400, 300, 24)) << server.error();
    server.exportDisplay();
    Display* host = XOpenDisplay(server.displayName());
    ASSERT_NE(host, nullptr);
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(host, &event, &error, &major, &minor));
    const Window parent =
        XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 200, 120, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);

    Host recorder;
    paramtest::BareClient* client = Client::create<paramtest::BareClient>();
    client->setHostCommand(&recorder);
    LinearFloatParameter gain{0, "Gain", "", 0.0, 1.0, 0.5};
    LinearFloatParameter tone{1, "Tone", "", 0.0, 1.0, 0.2};
    IntegerParameter steps{2, "Steps", "", 0, 4, 2};
    BoolParameter on{3, "On", false};
    LinearFloatParameter level{4, "Level", "", 0.0, 1.0, 0.3};
    for (Parameter* p : std::initializer_list<Parameter*>{&gain, &tone, &steps, &on, &level}) p->setClient(client);
    Artwork art;
    auto* editor = mallocNew<WidgetEditor>(art, &gain, &tone, &steps, &on, &level);
    editor->realWindow = true;
    ASSERT_NE(editor->openUI(reinterpret_cast<void*>(parent), nullptr, client, GraphicsBackend(0)), nullptr);

    // The knob's centre on the screen, once the editor has drawn it.
    int ox = 0, oy = 0;
    Window child;
    XTranslateCoordinates(host, parent, DefaultRootWindow(host), 0, 0, &ox, &oy, &child);
    auto screenPixel = [&](int x, int y) {
        XImage* image = XGetImage(host, parent, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = image ? XGetPixel(image, 0, 0) : 0;
        if (image) XDestroyImage(image);
        return p;
    };
    auto knobFrameOnScreen = [&] { return int((screenPixel(20, 20) >> 16) & 0xFF); };
    ASSERT_TRUE(waitUntil([&] { return knobFrameOnScreen() == 50 && ((screenPixel(20, 20) >> 8) & 0xFF) == 100; }))
        << "the knob never showed frame 50";

    // Drag knob A 16 pixels up in steps of 2: +0.2.
    XTestFakeMotionEvent(host, DefaultScreen(host), ox + 20, oy + 20, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XSync(host, False);
    for (int y = 18; y >= 4; y -= 2) {
        XTestFakeMotionEvent(host, DefaultScreen(host), ox + 20, oy + y, CurrentTime);
        XSync(host, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
    EXPECT_TRUE(waitUntil([&] { return std::abs(gain.value() - 0.7) < 1e-6 && gain.editCount() == 0; }))
        << "gain is " << gain.value();
    EXPECT_TRUE(waitUntil([&] { return knobFrameOnScreen() == 70; })) << "screen shows " << knobFrameOnScreen();

    // Click the switch (later than the double-click time, to be a click).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    XTestFakeMotionEvent(host, DefaultScreen(host), ox + 108, oy + 18, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
    EXPECT_TRUE(waitUntil([&] { return on.value() && on.editCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return (screenPixel(108, 18) & 0xFFFFFF) == 0x00FF00; })) << "switch not lit";

    // A picture of the window, for a person to look at.
    XImage* shot = XGetImage(host, parent, 0, 0, 200, 120, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    OwnedImage<RGBA> png;
    png.size(200, 120);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            png.toRef().row(y)[x] = RGBA{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
        }
    XDestroyImage(shot);
    savePNG(png.toRef(), "widgets-x11-window");

    editor->closeUI();  // joins the window's threads
    // Every gesture the host saw is closed: one per knob drag and per click.
    const std::vector<std::string> expectedEnds = {"end 0", "end 3"};
    std::vector<std::string> ends, begins;
    for (const std::string& c : recorder.calls) {
        if (c.rfind("end", 0) == 0) ends.push_back(c);
        if (c.rfind("begin", 0) == 0) begins.push_back(c);
    }
    EXPECT_EQ(ends, expectedEnds);
    EXPECT_EQ(begins.size(), ends.size());
    destroyAndFree(editor);
    destroyAndFree(client);
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
    server.stop();
}
