// The "clap.gui" extension around a test client whose editor is the GUI
// toolkit's small test editor: the answers before any window, then a host
// with an X11 parent window under a private Xvfb calling in the order hosts
// use (create, set_parent, show, hide/show, destroy), and one that calls
// back into the GUI from its callbacks while hide closes the editor.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../gui/test_editor.h"
#include "brumo/clap/client.h"
#include "brumo/clap/types.h"
#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/window/x11window.h"
#include "harness.h"
#include "support/x11_host.h"
#include "support/xvfb.h"

using namespace brumo;
using namespace clap_harness;
using testeditor::TestEditor;
using namespace velto_test;

namespace {

bool g_clientHasGUI = true;
bool g_editorAsksToResize = false;
bool g_editorCanBeHeld = false;

// The test editor asking the host for a bigger size at the first timer tick
// after each opening, from the window's timer thread. It asks the host only
// (the window keeps its size).
class ResizingEditor : public TestEditor {
public:
    void* openUI(void* parent, void* unused, IClient* hostClient, GraphicsBackend backend) override {
        asked = false;  // before the window's threads start
        return TestEditor::openUI(parent, unused, hostClient, backend);
    }
    void onAnimate(double, double) override {
        if (asked) return;
        asked = true;
        client->requestResize(300, 180);
    }
    bool asked = false;  // the timer thread's while the window is open
};

// The test editor whose window's event thread a test can hold at the start
// of its next resize, before the editor takes (or refuses) the size: held
// there, it reads no event. Closing lets it go first (closing joins it).
class HoldingEditor : public TestEditor {
public:
    void acquireArtwork() noexcept override {
        TestEditor::acquireArtwork();
        std::unique_lock<std::mutex> lock(mutex);
        if (!holdNext) return;
        holdNext = false;
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
    }
    void closeUI() override {
        release();
        TestEditor::closeUI();
    }
    // The next resize stops until release().
    void holdNextResize() {
        std::lock_guard<std::mutex> lock(mutex);
        holdNext = true;
    }
    // True once a resize is stopped there (waits at most 10 s).
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        holdNext = held = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holdNext = false;
    bool held = false;
};

class GUIClient : public Client {
public:
    PluginInfo buildPluginInfo() override {
        PluginInfo info;
        info.vendorName = "Test vendor";
        info.pluginName = "GUI test";
        info.publicVersion = {1, 0, 0};
        info.hasGUI = g_clientHasGUI;
        info.clapIdentifier = "test.GUI";
        info.clapFactoryIdentifier = "test.GUI.factory";
        return info;
    }
    void buildLegalIO(Vec<LegalIO>& v) override { v.append(LegalIO{2, 2}); }
    void buildParameters(Vec<Parameter*>& p) override {
        p.append(mallocNew<LinearFloatParameter>(0, "Amount", "%", 0.0, 100.0, 50.0));
    }
    void buildPresets(Vec<Preset*>& p) override { p.append(makeDefaultPreset()); }
    void reset(double, int32_t, int32_t, int32_t) override {}
    void processAudio(const float* const*, int32_t, float**, int32_t, int32_t, TimeInfo) override {}
    IGraphics* createGraphics() override {
        if (g_editorAsksToResize) return mallocNew<ResizingEditor>();
        if (g_editorCanBeHeld) return mallocNew<HoldingEditor>();
        return mallocNew<TestEditor>();
    }
};

Client* makeGUIClient() {
    return Client::create<GUIClient>();
}

constexpr CLAPFactories kFactories = makeCLAPFactories(makeGUIClient);

struct Plugin {
    explicit Plugin(FakeHost& host) {
        const clap_plugin_factory_t* f = &kFactories.plugin.clap;
        plugin = f->create_plugin(f, host.clap(), "test.GUI");
        EXPECT_NE(plugin, nullptr);
        host.pluginInitCalled = true;
        EXPECT_TRUE(plugin->init(plugin));
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    }
    ~Plugin() { destroy(); }
    // create, set_parent and show, in the order hosts open an editor.
    bool openIn(Window parent) {
        clap_window_t window;
        window.api = "x11";
        window.x11 = parent;
        return gui->create(plugin, "x11", false) && gui->set_parent(plugin, &window) && gui->show(plugin);
    }
    void destroy() {
        if (plugin != nullptr) plugin->destroy(plugin);
        plugin = nullptr;
    }
    TestEditor* editor() {
        return static_cast<TestEditor*>(CLAPClient::fromPlugin(plugin)->getClient().graphics);
    }
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
};

// Ends the test process with a message unless destroyed within `seconds`:
// a call that deadlocks fails the run instead of hanging it.
class Watchdog {
public:
    Watchdog(double seconds, const char* what)
        : thread([this, seconds, what] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!woken.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; })) {
                  fprintf(stderr, "watchdog: %s after %.0f s\n", what, seconds);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

// A host's X11 side: a private server and one top-level window per instance.
class GUIHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(800, 600, 24)) << server.error();
        server.exportDisplay();
        display = XOpenDisplay(server.displayName());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
        server.stop();
    }
    Window makeParent(int x) { return makeHostWindow(display, x, 0, 380, 260); }
    // The editor's window, the one child of `parent`; 0 when there is none.
    Window editorWindow(Window parent) {
        const std::vector<Window> kids = childWindows(display, parent);
        return kids.size() == 1 ? kids[0] : 0;
    }
    // The host resizes the editor's window itself: get_size comes to answer
    // that size.
    void hostResizes(Plugin& p, Window parent, uint32_t width, uint32_t height) {
        const Window child = editorWindow(parent);
        ASSERT_NE(child, 0u);
        XResizeWindow(display, child, width, height);
        XSync(display, False);
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(waitUntil([&] { return p.gui->get_size(p.plugin, &w, &h) && w == width && h == height; }))
            << "the window is " << width << "x" << height << ", the host is told " << w << "x" << h;
    }
    // Hidden and shown again, the editor opens at width x height and says so.
    void reopensAt(Plugin& p, Window parent, uint32_t width, uint32_t height) {
        ASSERT_TRUE(p.gui->hide(p.plugin));
        ASSERT_TRUE(p.gui->show(p.plugin));
        const Window child = editorWindow(parent);
        ASSERT_NE(child, 0u);
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display, child, &a));
        EXPECT_TRUE(uint32_t(a.width) == width && uint32_t(a.height) == height)
            << "reopened at " << a.width << "x" << a.height;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(p.gui->get_size(p.plugin, &w, &h) && w == width && h == height) << w << "x" << h;
    }
    velto_test::Xvfb server;
    Display* display = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Without a window
// ---------------------------------------------------------------------------

TEST(ClapGUI, OfferedOnlyWhenTheClientHasAnEditor) {
    FakeHost host;
    g_clientHasGUI = false;
    {
        Plugin p(host);
        EXPECT_EQ(p.gui, nullptr);
    }
    g_clientHasGUI = true;
    Plugin p(host);
    ASSERT_NE(p.gui, nullptr);
}

TEST(ClapGUI, AnswersX11EmbeddedOnly) {
    FakeHost host;
    Plugin p(host);
    ASSERT_NE(p.gui, nullptr);
    const struct {
        const char* api;
        bool floating;
        bool supported;
    } cases[] = {{"x11", false, true}, {"x11", true, false}, {"X11", false, false},
                 {"wayland", false, false}, {"win32", false, false}, {"", false, false}, {nullptr, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(p.gui->is_api_supported(p.plugin, c.api, c.floating), c.supported) << (c.api ? c.api : "null");
        // create answers as is_api_supported does: a floating window too is
        // refused, so a host that did not ask first is not left believing it
        // has an editor to show.
        EXPECT_EQ(p.gui->create(p.plugin, c.api, c.floating), c.supported)
            << (c.api ? c.api : "null") << (c.floating ? " floating" : "");
    }
    // Neither answer makes an editor.
    EXPECT_EQ(p.editor(), nullptr);
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(p.gui->get_preferred_api(p.plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(p.gui->set_transient(p.plugin, nullptr));
    p.gui->suggest_title(p.plugin, "title");
}

TEST(ClapGUI, SizesComeFromTheEditor) {
    FakeHost host;
    Plugin p(host);
    ASSERT_NE(p.gui, nullptr);
    // get_size before create makes the editor.
    EXPECT_EQ(p.editor(), nullptr);
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(p.gui->get_size(p.plugin, &w, &h));
    EXPECT_NE(p.editor(), nullptr);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 120u);

    // A scale that is no scale is refused, not taken in silence; none
    // changes the editor's size.
    const struct {
        double scale;
        bool taken;
    } scales[] = {{1.0, true},       {2.0, true},         {0.5, true},       {0.0, false},
                  {-0.0, false},     {-1.0, false},       {NAN, false},      {INFINITY, false},
                  {-INFINITY, false}, {1e-300, true}};
    for (const auto& c : scales) EXPECT_EQ(p.gui->set_scale(p.plugin, c.scale), c.taken) << c.scale;
    EXPECT_TRUE(p.gui->get_size(p.plugin, &w, &h));
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 120u);

    // The test editor takes 200x120 and 300x180 (a list of scales). Where
    // neither fits, there is no size to give back.
    const struct {
        uint32_t w, h;
        bool ok;
        uint32_t outW, outH;
    } adjust[] = {{250, 150, true, 200, 120},  {300, 180, true, 300, 180},   {1000, 1000, true, 300, 180},
                  {299, 500, true, 200, 120},  {1u << 31, 180, false, 0, 0}, {300, 1u << 31, false, 0, 0},
                  {0xFFFFFFFFu, 10, false, 0, 0}, {199, 120, false, 0, 0},  {200, 119, false, 0, 0},
                  {0, 0, false, 0, 0},         {100, 5000, false, 0, 0}};
    for (const auto& c : adjust) {
        uint32_t aw = c.w, ah = c.h;
        EXPECT_EQ(p.gui->adjust_size(p.plugin, &aw, &ah), c.ok) << c.w << "x" << c.h;
        if (c.ok) {
            EXPECT_EQ(aw, c.outW) << c.w << "x" << c.h;
            EXPECT_EQ(ah, c.outH) << c.w << "x" << c.h;
        } else {
            EXPECT_EQ(aw, c.w);
            EXPECT_EQ(ah, c.h);
        }
    }

    EXPECT_TRUE(p.gui->can_resize(p.plugin));
    clap_gui_resize_hints_t hints;
    memset(&hints, 0xAB, sizeof hints);
    EXPECT_TRUE(p.gui->get_resize_hints(p.plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 200u);
    EXPECT_EQ(hints.aspect_ratio_height, 120u);

    // No window yet: a size the editor takes is taken at once (a host
    // restores it before show), any other is refused; show without a parent
    // opens nothing (the editor is never a window of its own).
    const struct {
        uint32_t w, h;
        bool taken;
    } sizes[] = {{300, 180, true}, {301, 180, false}, {250, 150, false}, {32767, 32767, false},
                 {0, 0, false},    {200, 120, true},  {1u << 31, 120, false}, {300, 180, true}};
    uint32_t expectW = 200, expectH = 120;
    for (const auto& c : sizes) {
        EXPECT_EQ(p.gui->set_size(p.plugin, c.w, c.h), c.taken) << c.w << "x" << c.h;
        if (c.taken) expectW = c.w, expectH = c.h;
        EXPECT_TRUE(p.gui->get_size(p.plugin, &w, &h));
        EXPECT_EQ(w, expectW) << c.w << "x" << c.h;
        EXPECT_EQ(h, expectH) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(p.gui->create(p.plugin, "x11", false));
    EXPECT_FALSE(p.gui->show(p.plugin));
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    // Closing what was never opened, twice.
    EXPECT_TRUE(p.gui->hide(p.plugin));
    p.gui->destroy(p.plugin);
    p.gui->destroy(p.plugin);
}

// ---------------------------------------------------------------------------
// In a host window
// ---------------------------------------------------------------------------

TEST_F(GUIHost, HostCallOrderOpensAndClosesTheChild) {
    const testeditor::EditorState state;
    TestEditor* reference = testeditor::renderFromScratch(state, 200, 120);  // its worker pool runs already
    const int threadsBefore = threadCount();
    const Window parent = makeParent(0);
    {
        FakeHost host;
        Plugin p(host);
        ASSERT_NE(p.gui, nullptr);
        ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        clap_window_t window;
        window.api = "x11";
        window.x11 = parent;
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &window));
        EXPECT_TRUE(childWindows(display, parent).empty()) << "set_parent opens no window";

        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(p.gui->show(p.plugin));
            EXPECT_GT(threadCount(), threadsBefore) << "the editor's pool and window threads run";
            // A second show keeps the one window.
            EXPECT_TRUE(p.gui->show(p.plugin));
            std::vector<Window> kids = childWindows(display, parent);
            ASSERT_EQ(kids.size(), 1u);
            XWindowAttributes a;
            ASSERT_TRUE(XGetWindowAttributes(display, kids[0], &a));
            EXPECT_EQ(a.width, 200);
            EXPECT_EQ(a.height, 120);
            EXPECT_TRUE(windowEventuallyShows(display, kids[0], reference->windowBuffer()))
                << "round " << round << ": the child never showed the editor's frame";
            EXPECT_TRUE(p.gui->hide(p.plugin));
            EXPECT_TRUE(childWindows(display, parent).empty());
            EXPECT_EQ(X11Window::openWindowCount(), 0);
        }
        // The editor object outlives the windows.
        TestEditor* editor = p.editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(p.gui->show(p.plugin));
        EXPECT_EQ(p.editor(), editor);
        p.gui->destroy(p.plugin);
        EXPECT_TRUE(childWindows(display, parent).empty());
        EXPECT_EQ(X11Window::openWindowCount(), 0);
        EXPECT_EQ(p.editor(), editor);
        p.gui->destroy(p.plugin);
        EXPECT_TRUE(p.gui->hide(p.plugin));

        // A new create, set_parent and show opens a new window with the same editor.
        ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &window));
        ASSERT_TRUE(p.gui->show(p.plugin));
        EXPECT_EQ(childWindows(display, parent).size(), 1u);
        EXPECT_EQ(p.editor(), editor);
        // The instance destroyed with its editor open.
        p.destroy();
        EXPECT_TRUE(childWindows(display, parent).empty());
        EXPECT_EQ(X11Window::openWindowCount(), 0);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    destroyAndFree(reference);
}

TEST_F(GUIHost, TwoInstancesWithEditorsOpen) {
    const testeditor::EditorState state;
    TestEditor* reference = testeditor::renderFromScratch(state, 200, 120);
    const Window parents[2] = {makeParent(0), makeParent(400)};
    FakeHost host;
    Plugin a(host), b(host);
    Plugin* plugins[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(plugins[i]->openIn(parents[i]));
    EXPECT_NE(a.editor(), b.editor());
    EXPECT_EQ(X11Window::openWindowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        std::vector<Window> kids = childWindows(display, parents[i]);
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_TRUE(windowEventuallyShows(display, kids[0], reference->windowBuffer())) << i;
    }
    saveWindowPNG(display, DefaultRootWindow(display), "clap_gui_two_instances");
    // One closes; the other keeps its window and keeps drawing: a change of
    // its state shows on screen.
    a.gui->destroy(a.plugin);
    EXPECT_TRUE(childWindows(display, parents[0]).empty());
    std::vector<Window> kids = childWindows(display, parents[1]);
    ASSERT_EQ(kids.size(), 1u);
    testeditor::EditorState changed;
    changed.knob[0] = 120;
    changed.plate = 30;
    TestEditor* changedReference = testeditor::renderFromScratch(changed, 200, 120);
    b.editor()->applyState(changed);
    EXPECT_TRUE(windowEventuallyShows(display, kids[0], changedReference->windowBuffer()));
    b.gui->destroy(b.plugin);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    destroyAndFree(changedReference);
    destroyAndFree(reference);
}

TEST_F(GUIHost, HostThatDestroysItsWindowFirstSurvives) {
    const Window parent = makeParent(0);
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.openIn(parent));
    XDestroyWindow(display, parent);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.gui->destroy(p.plugin);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    // Showing again into the window that is gone opens nothing.
    EXPECT_FALSE(p.gui->show(p.plugin));
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    p.destroy();
}

// set_parent while the editor is shown moves it into the new parent; after
// the host destroyed its window without hide, set_parent and show answer
// true only with the editor really in the new window.
TEST_F(GUIHost, SetParentMovesAShownEditor) {
    const Window first = makeParent(0), second = makeParent(400);
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.openIn(first));
    ASSERT_EQ(childWindows(display, first).size(), 1u);

    clap_window_t window;
    window.api = "x11";
    window.x11 = second;
    EXPECT_TRUE(p.gui->set_parent(p.plugin, &window));
    EXPECT_TRUE(childWindows(display, first).empty());
    EXPECT_EQ(childWindows(display, second).size(), 1u);
    EXPECT_TRUE(p.gui->show(p.plugin));
    EXPECT_EQ(childWindows(display, second).size(), 1u);
    EXPECT_EQ(X11Window::openWindowCount(), 1);

    // The host destroys the window the editor is in, without hide.
    XDestroyWindow(display, second);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Window third = makeParent(200);
    window.x11 = third;
    EXPECT_TRUE(p.gui->set_parent(p.plugin, &window));
    EXPECT_TRUE(p.gui->show(p.plugin));
    const std::vector<Window> kids = childWindows(display, third);
    ASSERT_EQ(kids.size(), 1u) << "show answered true with nothing in the new window";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, kids[0], &a));
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(X11Window::openWindowCount(), 1);

    // A parent that is no window: the editor cannot move there and says so.
    window.x11 = 0x7ffffff0;
    EXPECT_FALSE(p.gui->set_parent(p.plugin, &window));
    EXPECT_EQ(X11Window::openWindowCount(), 0);
    p.gui->destroy(p.plugin);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
}

// The host's set_size and get_size run on the host's thread while the
// event thread resizes the editor: each set_size is carried out even when
// the last size the editor saw is the one asked (another resize may be on
// its way), and the last one asked is where the window ends.
TEST_F(GUIHost, HostResizesWhileTheEditorResizes) {
    const Window parent = makeParent(0);
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.openIn(parent));
    const std::vector<Window> kids = childWindows(display, parent);
    ASSERT_EQ(kids.size(), 1u);
    uint32_t w = 0, h = 0;
    XWindowAttributes a{};
    auto settlesAt = [&](int width, int height) {
        return waitUntil([&] {
            XGetWindowAttributes(display, kids[0], &a);
            return a.width == width && a.height == height && p.gui->get_size(p.plugin, &w, &h) &&
                   int(w) == width && int(h) == height;
        });
    };
    for (int round = 0; round < 5; ++round) {
        // Away and straight back: the second call comes before the event
        // thread has seen the first.
        EXPECT_TRUE(p.gui->set_size(p.plugin, 300, 180));
        EXPECT_TRUE(p.gui->set_size(p.plugin, 200, 120));
        EXPECT_TRUE(settlesAt(200, 120)) << "round " << round << ": the window ends at " << a.width << "x" << a.height
                                         << ", the host is told " << w << "x" << h;
        // Reads of the size while the event thread resizes: the size set.
        EXPECT_TRUE(p.gui->set_size(p.plugin, 300, 180));
        for (int k = 0; k < 200; ++k) {
            EXPECT_TRUE(p.gui->get_size(p.plugin, &w, &h));
            EXPECT_TRUE(w == 300 && h == 180) << w << "x" << h;
        }
        EXPECT_TRUE(settlesAt(300, 180)) << "round " << round;
        EXPECT_TRUE(p.gui->set_size(p.plugin, 200, 120));
        EXPECT_TRUE(settlesAt(200, 120)) << "round " << round;
    }
    p.gui->destroy(p.plugin);
}

// A host that reads the size back right after set_size answered true (to fit
// its own window to it) is told that size, however quickly the sizes follow
// one another, right after show (the first frame takes it) or later (the
// window's configure event does); and the editor's size still follows a
// resize that does not come through set_size.
TEST_F(GUIHost, GetSizeRightAfterSetSizeAnswersTheSizeSet) {
    const Window parent = makeParent(0);
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.openIn(parent));
    const uint32_t sizes[][2] = {{300, 180}, {200, 120}, {200, 120}, {300, 180}, {300, 180}, {200, 120}};
    uint32_t w = 0, h = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(p.gui->show(p.plugin));
        for (int repeat = 0; repeat < 10; ++repeat) {
            for (const auto& size : sizes) {
                ASSERT_TRUE(p.gui->set_size(p.plugin, size[0], size[1]));
                ASSERT_TRUE(p.gui->get_size(p.plugin, &w, &h));
                EXPECT_EQ(w, size[0]) << "round " << round << ", after " << size[0] << "x" << size[1];
                EXPECT_EQ(h, size[1]) << "round " << round << ", after " << size[0] << "x" << size[1];
            }
        }
        EXPECT_TRUE(p.gui->hide(p.plugin));
    }
    // Hidden right after set_size: the next window opens at the size set,
    // and draws the editor laid out for it.
    const testeditor::EditorState state;
    TestEditor* small = testeditor::renderFromScratch(state, 200, 120);
    TestEditor* large = testeditor::renderFromScratch(state, 300, 180);
    XWindowAttributes a{};
    for (int k = 0; k < 12; ++k) {
        const auto& size = sizes[k % std::size(sizes)];
        ASSERT_TRUE(p.gui->show(p.plugin));
        ASSERT_TRUE(p.gui->set_size(p.plugin, size[0], size[1]));
        ASSERT_TRUE(p.gui->hide(p.plugin));
        ASSERT_TRUE(p.gui->show(p.plugin));
        const std::vector<Window> kids = childWindows(display, parent);
        ASSERT_EQ(kids.size(), 1u);
        ASSERT_TRUE(XGetWindowAttributes(display, kids[0], &a));
        EXPECT_TRUE(uint32_t(a.width) == size[0] && uint32_t(a.height) == size[1])
            << k << ": set " << size[0] << "x" << size[1] << ", opened at " << a.width << "x" << a.height;
        ASSERT_TRUE(p.gui->get_size(p.plugin, &w, &h));
        EXPECT_TRUE(w == size[0] && h == size[1]) << k << ": " << w << "x" << h;
        const TestEditor* reference = size[0] == 300 ? large : small;
        EXPECT_TRUE(windowEventuallyShows(display, kids[0], reference->windowBuffer())) << k;
        ASSERT_TRUE(p.gui->hide(p.plugin));
    }
    destroyAndFree(small);
    destroyAndFree(large);

    // Shown at 300x180; set_size to the size it has, then the host resizes
    // the editor's window itself: the size told follows the window.
    ASSERT_TRUE(p.gui->set_size(p.plugin, 300, 180));
    ASSERT_TRUE(p.gui->show(p.plugin));
    const std::vector<Window> kids = childWindows(display, parent);
    ASSERT_EQ(kids.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return XGetWindowAttributes(display, kids[0], &a) && a.width == 300; }));
    ASSERT_TRUE(waitUntil([&] { return p.gui->get_size(p.plugin, &w, &h) && w == 300 && h == 180; }));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 300, 180));
    XResizeWindow(display, kids[0], 200, 120);
    XSync(display, False);
    EXPECT_TRUE(waitUntil([&] { return p.gui->get_size(p.plugin, &w, &h) && w == 200 && h == 120; }))
        << "the host is told " << w << "x" << h << " of a window of 200x120";
    p.gui->destroy(p.plugin);
}

// A size the host set that the editor refuses when it comes (the buffers
// of that size cannot be had, so it keeps its own) is not told afterwards:
// once the host resizes the window itself, get_size answers that size and
// the editor reopens at it.
TEST_F(GUIHost, ASizeRefusedForWantOfMemoryIsNotToldAfterwards) {
    const Window parent = makeParent(0);
    FakeHost host;
    Plugin p(host);
    ASSERT_TRUE(p.openIn(parent));
    const Window child = editorWindow(parent);
    ASSERT_NE(child, 0u);
    {
        // No system block from here on: a window buffer of another size
        // cannot be had (the one of the size the editor has is not made
        // again), so the editor refuses 300x180 and takes 200x120.
        struct NoSystemBlocks {
            NoSystemBlocks() { failSystemBlocksAfter(0); }
            ~NoSystemBlocks() { failSystemBlocksAfter(-1); }
        } noSystemBlocks;
        ASSERT_TRUE(p.gui->set_size(p.plugin, 300, 180));
        XWindowAttributes a{};
        ASSERT_TRUE(waitUntil([&] { return XGetWindowAttributes(display, child, &a) && a.width == 300; }));
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(waitUntil([&] { return p.gui->get_size(p.plugin, &w, &h) && w == 200 && h == 120; }))
            << "the editor refused 300x180, the host is told " << w << "x" << h;
        hostResizes(p, parent, 200, 120);
    }
    reopensAt(p, parent, 200, 120);
    p.gui->destroy(p.plugin);
}

// The same size set twice, the window's event thread taking the first while
// the second is under way (after it looked at the sizes): nothing is left
// waiting for a resize that will not come, so the host's own resize of the
// window is followed and the editor reopens at it.
TEST_F(GUIHost, TheSameSizeSetTwiceWhileTheWindowTakesTheFirst) {
    const Window parent = makeParent(0);
    FakeHost host;
    Plugin p(host);
    g_editorCanBeHeld = true;  // the editor is made at its first need
    const bool opened = p.openIn(parent);
    g_editorCanBeHeld = false;
    ASSERT_TRUE(opened);
    auto* editor = static_cast<HoldingEditor*>(p.editor());
    // The first: the event thread stops as it begins to take it.
    editor->holdNextResize();
    ASSERT_TRUE(p.gui->set_size(p.plugin, 300, 180));
    ASSERT_TRUE(editor->waitUntilHeld());
    // The second: once it has looked at the sizes, the event thread goes on
    // and takes the first.
    editor->testHookAfterSizeLook = [](GUIGraphics* g) {
        static_cast<HoldingEditor*>(g)->release();
        waitUntil([g] {
            return g->hostSetSize.load() == 0 &&
                   g->sharedWindowSize.load() == GUIGraphics::packedSize(300, 180);
        });
    };
    ASSERT_TRUE(p.gui->set_size(p.plugin, 300, 180));
    editor->testHookAfterSizeLook = nullptr;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(p.gui->get_size(p.plugin, &w, &h) && w == 300 && h == 180) << w << "x" << h;
    // show on a shown editor asks the server about its window: what the
    // editor asked of the server before (the second resize) is done, and
    // the host's resize comes after it.
    ASSERT_TRUE(p.gui->show(p.plugin));
    hostResizes(p, parent, 200, 120);
    reopensAt(p, parent, 200, 120);
    p.gui->destroy(p.plugin);
}

// The host destroys its window under a shown editor without hide: show and
// set_parent with that window answer false, in either order, right after
// (the host's XSync is all that comes between); a fresh window takes the
// editor again. The windows' event threads are held meanwhile, so that
// neither has read its DestroyNotify when the host calls: the editor has
// to ask the server.
TEST_F(GUIHost, ADestroyedParentTakesNoEditor) {
    FakeHost host;
    Plugin p(host), q(host);
    const Window parents[2] = {makeParent(0), makeParent(400)};
    g_editorCanBeHeld = true;  // the editors are made at their first need
    const bool opened = p.openIn(parents[0]) && q.openIn(parents[1]);
    g_editorCanBeHeld = false;
    ASSERT_TRUE(opened);
    ASSERT_EQ(X11Window::openWindowCount(), 2);
    for (Plugin* plugin : {&p, &q}) {
        auto* editor = static_cast<HoldingEditor*>(plugin->editor());
        editor->holdNextResize();
        ASSERT_TRUE(plugin->gui->set_size(plugin->plugin, 300, 180));
        ASSERT_TRUE(editor->waitUntilHeld());
    }
    XDestroyWindow(display, parents[0]);
    XDestroyWindow(display, parents[1]);
    XSync(display, False);

    clap_window_t window;
    window.api = "x11";
    window.x11 = parents[0];
    EXPECT_FALSE(p.gui->set_parent(p.plugin, &window));
    EXPECT_FALSE(p.gui->show(p.plugin));
    EXPECT_FALSE(q.gui->show(q.plugin));
    window.x11 = parents[1];
    EXPECT_FALSE(q.gui->set_parent(q.plugin, &window));
    EXPECT_EQ(X11Window::openWindowCount(), 0);

    const Window fresh = makeParent(200);
    window.x11 = fresh;
    EXPECT_TRUE(p.gui->set_parent(p.plugin, &window));
    EXPECT_TRUE(p.gui->show(p.plugin));
    const std::vector<Window> kids = childWindows(display, fresh);
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, kids[0], &a));
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(X11Window::openWindowCount(), 1);
    p.gui->destroy(p.plugin);
    q.gui->destroy(q.plugin);
    EXPECT_EQ(X11Window::openWindowCount(), 0);
}

// A host that answers the editor's resize request (on the editor's timer
// thread) by asking the GUI for its size, and keeps asking while hide closes
// the editor and waits for that very thread: hide returns, the window is
// closed, and the editor opens again.
TEST_F(GUIHost, HostAskingTheSizeFromItsCallbacksDuringHideDoesNotDeadlock) {
    const Window parent = makeParent(0);
    FakeHost host;
    host.offerGui = true;
    Plugin p(host);
    ASSERT_NE(p.gui, nullptr);
    g_editorAsksToResize = true;  // the editor is made at its first need
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(p.gui->get_size(p.plugin, &width, &height));
    g_editorAsksToResize = false;

    std::atomic<int> requests{0}, sizeCalls{0};
    std::atomic<bool> hiding{false};
    host.onGuiRequest = [&] {
        requests++;
        // Wait for the host's UI thread to begin closing (bounded, should
        // the test fail before), then ask for the size for a while.
        for (int i = 0; i < 2000 && !hiding.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < end) {
            uint32_t w = 0, h = 0;
            p.gui->get_size(p.plugin, &w, &h);
            sizeCalls++;
        }
    };

    clap_window_t window;
    window.api = "x11";
    window.x11 = parent;
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &window));
    for (int round = 0; round < 2; ++round) {
        requests = 0;
        hiding = false;
        ASSERT_TRUE(p.gui->show(p.plugin)) << round;
        ASSERT_TRUE(waitUntil([&] { return requests.load() > 0; }, 10.0))
            << "no resize request came, round " << round;
        hiding = true;
        {
            Watchdog watchdog(30.0, "hide deadlocked with a host calling get_size from request_resize");
            EXPECT_TRUE(p.gui->hide(p.plugin)) << round;
        }
        EXPECT_GT(sizeCalls.load(), 0) << round;
        EXPECT_EQ(X11Window::openWindowCount(), 0) << round;
        EXPECT_TRUE(childWindows(display, parent).empty()) << round;
    }
    p.gui->destroy(p.plugin);
    host.onGuiRequest = nullptr;
    EXPECT_EQ(host.resizeRequests.size(), 2u);
}
