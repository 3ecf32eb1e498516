// The built .clap's editor in our CLAP host, under a private Xvfb, driven the
// way a person drives it: the host makes its window the parent and calls
// create, set_parent, show, hide, show and destroy; the child shows the
// editor's frame at the editor's size; a knob dragged and a switch clicked
// with XTest change their parameters and reach the host's output events as
// gesture begin, values, gesture end; closing leaves no window and, once the
// instance is gone, no thread. Two instances draw side by side, and a host
// that destroys its window before the editor survives. Under load: the
// editor made and opened while a host thread automates every parameter and
// processes audio, then an XTest storm with the host resizing (the
// ThreadSanitizer build runs these tests too).
//
// The reference pictures come from the effect's own editor drawn headless in
// this process: the window must show exactly the same pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/client/preset.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/pngout.h"
#include "effect/editor/gui.h"
#include "effect/editor/layout.h"
#include "effect/main.h"
#include "harness.h"
#include "support/xvfb.h"

// Last: Xlib's macros (None, Bool) would clash with names above.
#include "support/editor_storm.h"
#include "support/x11_host.h"

#include <X11/extensions/XTest.h>

using namespace clap_harness;
using namespace velto_test;

namespace {

constexpr int kEditorW = velto::kEditorBaseWidth, kEditorH = velto::kEditorBaseHeight;
// How long a frame may take to show: the first one decodes the artwork. An
// instrumented build (ThreadSanitizer) on a busy machine needs the margin;
// the waits end as soon as the picture is there.
constexpr double kFirstFrameSeconds = 90.0, kFrameSeconds = 30.0;

// The effect's editor drawn without a window, at its default size.
struct ReferenceEditor {
    velto::VeltoTubeClient* client = brumo::Client::create<velto::VeltoTubeClient>();
    velto::VeltoTubeGUI* gui = static_cast<velto::VeltoTubeGUI*>(client->createGraphicsLazily());
    ~ReferenceEditor() { brumo::destroyAndFree(client); }
    // Takes over the values of an instance (its CLAP state: 32-bit length,
    // then the state chunk).
    bool loadStateOf(const Instance& instance) {
        MemoryOStream saved;
        if (!instance.state->save(instance.plugin, saved.clap()) || saved.data.size() < 4) return false;
        bool error = false;
        client->presetBank->loadStateChunk(saved.data.data() + 4, saved.data.size() - 4, &error);
        return !error;
    }
    brumo::ImageRef<brumo::RGBA> frame(int32_t width = kEditorW, int32_t height = kEditorH) {
        gui->doResize(width, height);
        gui->recomputeDirtyAreas();
        gui->doDraw(brumo::WindowPixelFormat::RGBA8);
        return gui->windowBuffer();
    }
};

// The editor's six sizes.
struct Size {
    uint32_t w, h;
};
constexpr Size kEditorSizes[] = {{780, 411}, {900, 474}, {1020, 537}, {1200, 632}, {1500, 790}, {1800, 948}};

// Peak resident memory of this process so far, in kB (0 when unknown).
long peakResidentKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

// Centre of a widget of the editor at its default size.
struct Point {
    int x, y;
};
Point centreOf(velto::LayoutSlot slot) {
    const brumo::Box b = velto::baseLayoutBox(slot);
    return {(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2};
}

// The parameter events (gesture and value) the host received for one id.
struct ParamEvent {
    uint16_t type;
    double value;
};

class EditorHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.ok()) << library.error();
        ASSERT_TRUE(server.start(1400, 1300, 24)) << server.error();
        server.exportDisplay();
        display = XOpenDisplay(server.displayName());
        ASSERT_NE(display, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
        server.stop();
    }

    // An initialised instance with the host's GUI extension offered.
    std::unique_ptr<Instance> makeInstance(FakeHost& host) {
        host.offerGui = true;
        auto instance = std::make_unique<Instance>(library, host);
        EXPECT_TRUE(instance->created());
        EXPECT_TRUE(instance->init());
        return instance;
    }
    static const clap_plugin_gui_t* guiOf(const Instance& i) {
        return static_cast<const clap_plugin_gui_t*>(i.plugin->get_extension(i.plugin, CLAP_EXT_GUI));
    }
    // create, set_parent and show, as hosts do; the editor's child window.
    // A host restoring a size calls set_size between create and set_parent.
    Window open(const Instance& i, Window parent, const Size* restored = nullptr) {
        const clap_plugin_gui_t* gui = guiOf(i);
        EXPECT_TRUE(gui->is_api_supported(i.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_TRUE(gui->create(i.plugin, CLAP_WINDOW_API_X11, false));
        if (restored != nullptr) {
            EXPECT_TRUE(gui->set_size(i.plugin, restored->w, restored->h));
        }
        clap_window_t window;
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        EXPECT_TRUE(gui->set_parent(i.plugin, &window));
        EXPECT_TRUE(gui->show(i.plugin));
        const std::vector<Window> kids = childWindows(display, parent);
        return kids.size() == 1 ? kids[0] : 0;
    }

    // The pointer to (x, y) of window w, in steps a person's hand would make.
    void moveTo(Window w, int x, int y) {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    static Size windowSize(Display* d, Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return {0, 0};
        return {uint32_t(a.width), uint32_t(a.height)};
    }
    static Size guiSize(const Instance& i) {
        uint32_t w = 0, h = 0;
        if (!guiOf(i)->get_size(i.plugin, &w, &h)) return {0, 0};
        return {w, h};
    }
    void button(bool press) {
        XTestFakeButtonEvent(display, 1, press, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Flushes the instance's queued events into `out` whenever the plug-in
    // asked for a flush, until `done` holds (at most kFrameSeconds).
    bool flushUntil(Instance& i, OutputEvents& out, const std::function<bool()>& done) {
        int seen = -1;
        return waitUntil([&] {
            const int requests = i.host.flushRequests.load();
            if (requests != seen) {
                seen = requests;
                i.params->flush(i.plugin, &i.emptyIn, out.clap());
            }
            return done();
        }, kFrameSeconds);
    }
    static std::vector<ParamEvent> eventsFor(const OutputEvents& out, clap_id id) {
        std::vector<ParamEvent> r;
        for (size_t k = 0; k < out.events.size(); ++k) {
            const clap_event_header_t* h = out.header(k);
            if (h->type == CLAP_EVENT_PARAM_VALUE) {
                const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
                if (e->param_id == id) r.push_back({h->type, e->value});
            } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
                const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                if (e->param_id == id) r.push_back({h->type, 0.0});
            }
        }
        return r;
    }
    // Begin, at least one value, end: nothing else, in that order; the
    // values as the host's get_value reads them afterwards.
    static void expectGesture(const std::vector<ParamEvent>& events, double finalValue, const char* what) {
        ASSERT_GE(events.size(), 3u) << what;
        EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN) << what;
        EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END) << what;
        for (size_t k = 1; k + 1 < events.size(); ++k) EXPECT_EQ(events[k].type, CLAP_EVENT_PARAM_VALUE) << what;
        EXPECT_EQ(events[events.size() - 2].value, finalValue) << what;
    }
    static bool hasGestureEnd(const OutputEvents& out, clap_id id) {
        const std::vector<ParamEvent> e = eventsFor(out, id);
        return !e.empty() && e.back().type == CLAP_EVENT_PARAM_GESTURE_END;
    }

    // Loaded once and never unloaded, as hosts keep plug-in libraries: the
    // window's process-wide mutexes live in the library's storage, and a
    // library unloaded after an editor was open leaves them unreachable.
    static const PluginLibrary& loadedLibrary() {
        static const PluginLibrary* library = new PluginLibrary(VELTO_CLAP_PATH);
        return *library;
    }
    const PluginLibrary& library = loadedLibrary();
    Xvfb server;
    Display* display = nullptr;
};

}  // namespace

TEST_F(EditorHost, HostCallOrderKnobDragAndSwitchClick) {
    ReferenceEditor reference;  // its worker pool runs already
    const brumo::ImageRef<brumo::RGBA> defaultFrame = reference.frame();
    const int threadsBefore = threadCount();
    const Window parent = makeHostWindow(display, 0, 0, kEditorW + 100, kEditorH + 60);
    FakeHost host;
    std::unique_ptr<Instance> instance = makeInstance(host);
    const clap_plugin_gui_t* gui = guiOf(*instance);
    ASSERT_NE(gui, nullptr);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(instance->plugin, &w, &h));
    EXPECT_EQ(w, uint32_t(kEditorW));
    EXPECT_EQ(h, uint32_t(kEditorH));

    const Window child = open(*instance, parent);
    ASSERT_NE(child, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, child, &a));
    EXPECT_EQ(a.width, kEditorW);
    EXPECT_EQ(a.height, kEditorH);
    EXPECT_TRUE(windowEventuallyShows(display, child, defaultFrame, kFirstFrameSeconds)) << "the child never showed the editor";

    // Drag "Input gain" upwards by 40 pixels: the value grows.
    const double gainBefore = instance->value(velto::paramInputGain);
    const Point knob = centreOf(velto::LayoutSlot::inputGainKnob);
    moveTo(child, knob.x, knob.y);
    button(true);
    for (int step = 1; step <= 8; ++step) moveTo(child, knob.x, knob.y - 5 * step);
    button(false);
    OutputEvents out;
    ASSERT_TRUE(flushUntil(*instance, out, [&] { return hasGestureEnd(out, velto::paramInputGain); }))
        << "no gesture end for the knob; events: " << out.events.size();
    const double gainAfter = instance->value(velto::paramInputGain);
    EXPECT_GT(gainAfter, gainBefore);
    expectGesture(eventsFor(out, velto::paramInputGain), gainAfter, "knob");

    // Click "Bass on/off": its value toggles.
    const double bassBefore = instance->value(velto::paramBassOn);
    const Point sw = centreOf(velto::LayoutSlot::bassSwitch);
    moveTo(child, sw.x, sw.y);
    button(true);
    button(false);
    ASSERT_TRUE(flushUntil(*instance, out, [&] { return hasGestureEnd(out, velto::paramBassOn); }))
        << "no gesture end for the switch";
    const double bassAfter = instance->value(velto::paramBassOn);
    EXPECT_EQ(bassAfter, 1.0 - bassBefore);
    expectGesture(eventsFor(out, velto::paramBassOn), bassAfter, "switch");
    moveTo(parent, kEditorW + 50, kEditorH + 30);  // off the editor
    saveWindowPNG(display, parent, "clap_editor_after_drag");

    // What the window shows now is the headless editor with the same values.
    {
        ReferenceEditor edited;
        ASSERT_TRUE(edited.loadStateOf(*instance));
        EXPECT_TRUE(windowEventuallyShows(display, child, edited.frame(), kFrameSeconds))
            << "the window does not show the edited values";
    }

    // hide, show, destroy: one child while shown, none after.
    EXPECT_TRUE(gui->hide(instance->plugin));
    EXPECT_TRUE(childWindows(display, parent).empty());
    EXPECT_TRUE(gui->show(instance->plugin));
    EXPECT_EQ(childWindows(display, parent).size(), 1u);
    gui->destroy(instance->plugin);
    EXPECT_TRUE(childWindows(display, parent).empty());
    EXPECT_EQ(childWindows(display, DefaultRootWindow(display)), std::vector<Window>{parent})
        << "a window of the editor is left";
    // Closed with the instance alive: no thread of the editor is left, and
    // opening again shows the same picture.
    EXPECT_EQ(threadCount(), threadsBefore) << "the closed editor keeps threads";
    {
        ReferenceEditor edited;
        ASSERT_TRUE(edited.loadStateOf(*instance));
        const Window reopened = open(*instance, parent);
        ASSERT_NE(reopened, 0u);
        EXPECT_TRUE(windowEventuallyShows(display, reopened, edited.frame(), 10.0))
            << "the reopened editor shows another picture";
        gui->destroy(instance->plugin);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    instance.reset();
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(EditorHost, TwoInstancesOneClosesTheOtherKeepsDrawing) {
    ReferenceEditor reference;
    const brumo::ImageRef<brumo::RGBA> defaultFrame = reference.frame();
    FakeHost hostA, hostB;
    std::unique_ptr<Instance> a = makeInstance(hostA), b = makeInstance(hostB);
    // One above the other.
    const Window parentA = makeHostWindow(display, 0, 0, kEditorW, kEditorH);
    const Window parentB = makeHostWindow(display, 0, kEditorH + 10, kEditorW, kEditorH);
    const Window childA = open(*a, parentA), childB = open(*b, parentB);
    ASSERT_NE(childA, 0u);
    ASSERT_NE(childB, 0u);
    EXPECT_TRUE(windowEventuallyShows(display, childA, defaultFrame, kFirstFrameSeconds));
    EXPECT_TRUE(windowEventuallyShows(display, childB, defaultFrame, kFirstFrameSeconds));
    saveWindowPNG(display, DefaultRootWindow(display), "clap_editor_two_instances");

    // A closes; B is changed by its host (a parameter event through flush)
    // and its window follows.
    guiOf(*a)->destroy(a->plugin);
    EXPECT_TRUE(childWindows(display, parentA).empty());
    InputEvents in;
    in.add(paramValueEvent(velto::paramBassOn, 1.0 - b->value(velto::paramBassOn)));
    OutputEvents out;
    b->params->flush(b->plugin, in.clap(), out.clap());
    ReferenceEditor changed;
    ASSERT_TRUE(changed.loadStateOf(*b));
    EXPECT_TRUE(windowEventuallyShows(display, childB, changed.frame(), kFrameSeconds))
        << "the open editor stopped drawing when the other closed";
    guiOf(*b)->destroy(b->plugin);
    EXPECT_TRUE(childWindows(display, parentB).empty());
}

TEST_F(EditorHost, HostThatDestroysItsWindowFirstSurvives) {
    FakeHost host;
    std::unique_ptr<Instance> instance = makeInstance(host);
    const Window parent = makeHostWindow(display, 0, 0, kEditorW, kEditorH);
    ASSERT_NE(open(*instance, parent), 0u);
    XDestroyWindow(display, parent);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const clap_plugin_gui_t* gui = guiOf(*instance);
    // Without hide: the window that is gone takes the editor no more.
    clap_window_t gone;
    gone.api = CLAP_WINDOW_API_X11;
    gone.x11 = parent;
    EXPECT_FALSE(gui->set_parent(instance->plugin, &gone));
    EXPECT_FALSE(gui->show(instance->plugin));
    gui->destroy(instance->plugin);
    // The instance still answers, and a new window opens in a new parent.
    EXPECT_FALSE(std::isnan(instance->value(velto::paramMix)));
    const Window next = makeHostWindow(display, 0, 0, kEditorW, kEditorH);
    EXPECT_NE(open(*instance, next), 0u);
    gui->destroy(instance->plugin);
    EXPECT_TRUE(childWindows(display, next).empty());
}

namespace {

// The host's audio thread: every block carries a value for every parameter
// (sweeping each one's range) and noise; the gesture events the plug-in
// hands back are kept, per parameter, until the thread stops.
class AutomatingAudioThread {
public:
    explicit AutomatingAudioThread(Instance& i) : instance(i) {
        for (uint32_t p = 0; p < instance.params->count(instance.plugin); ++p) {
            clap_param_info_t info;
            if (instance.params->get_info(instance.plugin, p, &info)) ranges.push_back({info.id, info.min_value, info.max_value});
        }
        thread = std::thread([this] { run(); });
    }
    ~AutomatingAudioThread() { stop(); }
    void stop() {
        if (!thread.joinable()) return;
        done = true;
        thread.join();
    }
    long blocks() const { return blockCount.load(); }
    // Gestures begun minus ended, per parameter (read after stop).
    std::map<clap_id, int> openGestures;
    size_t numParams() const { return ranges.size(); }

private:
    struct Range {
        clap_id id;
        double min, max;
    };
    void run() {
        std::vector<float> l(256), r(256);
        float* io[2] = {l.data(), r.data()};
        uint32_t noise = 99;
        for (uint32_t k = 0; !done.load(); ++k) {
            InputEvents in;
            for (size_t p = 0; p < ranges.size(); ++p) {
                const double t = double((k + 7 * p) % 17) / 16.0;
                in.add(paramValueEvent(ranges[p].id, ranges[p].min + (ranges[p].max - ranges[p].min) * t,
                                       uint32_t(p * 8)));
            }
            for (size_t f = 0; f < l.size(); ++f) {
                noise = noise * 1664525u + 1013904223u;
                l[f] = r[f] = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
            }
            OutputEvents out;
            instance.process(io, io, uint32_t(l.size()), in.clap(), out.clap());
            for (size_t e = 0; e < out.events.size(); ++e) {
                const clap_event_header_t* h = out.header(e);
                if (h->type != CLAP_EVENT_PARAM_GESTURE_BEGIN && h->type != CLAP_EVENT_PARAM_GESTURE_END) continue;
                const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                openGestures[g->param_id] += h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : -1;
            }
            blockCount.fetch_add(1);
        }
        // The editor's last gestures, delivered without more automation.
        for (int drain = 0; drain < 4; ++drain) {
            OutputEvents out;
            instance.process(io, io, uint32_t(l.size()), nullptr, out.clap());
            for (size_t e = 0; e < out.events.size(); ++e) {
                const clap_event_header_t* h = out.header(e);
                if (h->type != CLAP_EVENT_PARAM_GESTURE_BEGIN && h->type != CLAP_EVENT_PARAM_GESTURE_END) continue;
                const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
                openGestures[g->param_id] += h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : -1;
            }
        }
    }

    Instance& instance;
    std::vector<Range> ranges;
    std::atomic<bool> done{false};
    std::atomic<long> blockCount{0};
    std::thread thread;
};

}  // namespace

TEST_F(EditorHost, OpenedWhileTheHostAutomatesThenStormedWithHostResizes) {
    const int threadsBefore = threadCount();
    const Window parent = makeHostWindow(display, 0, 0, 1300, 1000);
    FakeHost host;
    std::unique_ptr<Instance> instance = makeInstance(host);
    ASSERT_TRUE(instance->activate(48000.0, 256));
    AutomatingAudioThread audio(*instance);
    ASSERT_EQ(audio.numParams(), size_t(velto::kNumVeltoParams));
    // The editor is made while the automation runs.
    const Window child = open(*instance, parent);
    ASSERT_NE(child, 0u);
    ASSERT_TRUE(waitUntil([&] { return audio.blocks() > 20; }));
    EXPECT_TRUE(waitUntil([&] { return windowMostlyLit(display, child); }, kFirstFrameSeconds)) << "the editor never drew";

    const clap_plugin_gui_t* gui = guiOf(*instance);
    size_t answered = 0;
    StormHost stormHost;
    stormHost.setSize = [&](int w, int h) {
        uint32_t aw = uint32_t(w), ah = uint32_t(h);
        gui->adjust_size(instance->plugin, &aw, &ah);
        gui->set_size(instance->plugin, aw, ah);
    };
    // As a host does: the editor's latest resize request answered with set_size.
    stormHost.idle = [&] {
        const auto requests = host.resizeRequestsSoFar();
        if (requests.size() == answered) return;
        answered = requests.size();
        gui->set_size(instance->plugin, requests.back().first, requests.back().second);
    };
    const StormCounts counts = runEditorStorm(display, child, stormHost, 8);
    EXPECT_EQ(counts.knobDrags, 8);
    EXPECT_EQ(counts.presetsChosen, 8);
    EXPECT_GT(counts.gripDrags, 0);
    EXPECT_GT(counts.hostResizes, 0);
    // The editor still answers, at a size it can take, inside the parent.
    EXPECT_EQ(childWindows(display, parent), std::vector<Window>{child});
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(gui->get_size(instance->plugin, &w, &h));
    uint32_t aw = w, ah = h;
    EXPECT_TRUE(gui->adjust_size(instance->plugin, &aw, &ah));
    EXPECT_EQ(aw, w);
    EXPECT_EQ(ah, h);
    EXPECT_TRUE(waitUntil([&] { return windowMostlyLit(display, child); }, kFirstFrameSeconds)) << "the editor stopped drawing";
    saveWindowPNG(display, child, "clap_editor_after_storm");

    gui->destroy(instance->plugin);
    audio.stop();
    EXPECT_GT(audio.blocks(), 20);
    for (const auto& [id, open] : audio.openGestures) EXPECT_EQ(open, 0) << "parameter " << id;
    for (clap_id id = 0; id < clap_id(velto::kNumVeltoParams); ++id)
        EXPECT_FALSE(std::isnan(instance->value(id))) << "parameter " << id;
    EXPECT_TRUE(childWindows(display, parent).empty());
    instance->plugin->stop_processing(instance->plugin);
    instance->plugin->deactivate(instance->plugin);
    instance.reset();
    EXPECT_EQ(threadCount(), threadsBefore);
}

// A host restoring a session's size calls set_size after create and before
// set_parent and show: each of the six sizes is taken, and the editor opens
// at it, drawn as the editor draws at that size.
TEST_F(EditorHost, SizeRestoredBeforeShowOpensAtThatSize) {
    FakeHost host;
    std::unique_ptr<Instance> instance = makeInstance(host);
    const clap_plugin_gui_t* gui = guiOf(*instance);
    const Window parent = makeHostWindow(display, 0, 0, 1400, 1000);
    for (const Size& size : kEditorSizes) {
        const Window child = open(*instance, parent, &size);
        ASSERT_NE(child, 0u);
        const Size shown = windowSize(display, child), told = guiSize(*instance);
        EXPECT_EQ(shown.w, size.w);
        EXPECT_EQ(shown.h, size.h);
        EXPECT_EQ(told.w, size.w);
        EXPECT_EQ(told.h, size.h);
        if (size.w == 780) {
            ReferenceEditor reference;
            EXPECT_TRUE(windowEventuallyShows(display, child, reference.frame(780, 411), 10.0))
                << "the editor does not draw at its restored size";
            saveWindowPNG(display, child, "clap_editor_restored_780x411");
        }
        gui->destroy(instance->plugin);
        EXPECT_TRUE(childWindows(display, parent).empty());
    }
}

// set_size takes what adjust_size gives back unchanged and nothing else: a
// size the editor cannot take answers false at once, leaves the window and
// the reported size as they are, and allocates nothing for it.
TEST_F(EditorHost, SetSizeTakesOnlyTheEditorsSizes) {
    FakeHost host;
    std::unique_ptr<Instance> instance = makeInstance(host);
    const clap_plugin_gui_t* gui = guiOf(*instance);
    const Window parent = makeHostWindow(display, 0, 0, 1400, 1000);
    const Window child = open(*instance, parent);
    ASSERT_NE(child, 0u);
    // The first frame comes after show returns; what it takes is not what
    // a refused size takes, so the peak is read once it is on the screen.
    ASSERT_TRUE(waitUntil([&] {
        int w = 0, h = 0;
        const std::vector<brumo::RGBA> px = windowPixels(display, child, &w, &h);
        if (w < 40 || h < 60 || px.size() != size_t(w) * size_t(h)) return false;
        const brumo::RGBA p = px[size_t(h - 60) * size_t(w) + size_t(w - 40)];
        return (p.r | p.g | p.b) != 0;
    }, 60.0)) << "the first frame never showed";
    const long peakBefore = peakResidentKb();
    const Size refused[] = {{32767, 32767}, {1201, 632}, {1200, 633}, {1500, 791}, {779, 411},  {0, 0},
                            {1, 1},         {1800, 949}, {4000, 2107}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1u << 31, 632}};
    for (const Size& size : refused) {
        uint32_t w = size.w, h = size.h;
        const bool adjustedUnchanged = gui->adjust_size(instance->plugin, &w, &h) && w == size.w && h == size.h;
        EXPECT_FALSE(adjustedUnchanged) << size.w << "x" << size.h;
        EXPECT_FALSE(gui->set_size(instance->plugin, size.w, size.h)) << size.w << "x" << size.h;
        // Time for a resize the window was asked for to arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Size told = guiSize(*instance), shown = windowSize(display, child);
        EXPECT_EQ(told.w, uint32_t(kEditorW)) << size.w << "x" << size.h;
        EXPECT_EQ(told.h, uint32_t(kEditorH)) << size.w << "x" << size.h;
        EXPECT_EQ(shown.w, uint32_t(kEditorW)) << size.w << "x" << size.h;
        EXPECT_EQ(shown.h, uint32_t(kEditorH)) << size.w << "x" << size.h;
    }
    // The largest of the six sizes needs about 60 MB of maps and buffers;
    // a 32767 x 32767 window buffer alone would be 4 GB.
    EXPECT_LT(peakResidentKb() - peakBefore, 64 * 1024) << "kB more at the peak";

    for (const Size& size : kEditorSizes) {
        uint32_t w = size.w, h = size.h;
        EXPECT_TRUE(gui->adjust_size(instance->plugin, &w, &h));
        EXPECT_EQ(w, size.w);
        EXPECT_EQ(h, size.h);
        EXPECT_TRUE(gui->set_size(instance->plugin, size.w, size.h)) << size.w << "x" << size.h;
        // A host reading the size back at once (to fit its window) is told it.
        const Size toldAtOnce = guiSize(*instance);
        EXPECT_EQ(toldAtOnce.w, size.w) << "set " << size.w << "x" << size.h;
        EXPECT_EQ(toldAtOnce.h, size.h) << "set " << size.w << "x" << size.h;
        EXPECT_TRUE(waitUntil([&] {
            const Size s = windowSize(display, child), t = guiSize(*instance);
            return s.w == size.w && s.h == size.h && t.w == size.w && t.h == size.h;
        }, 60.0)) << "the window did not take " << size.w << "x" << size.h;
    }
    gui->destroy(instance->plugin);
}

// A host whose request_resize answers false: the grip dragged larger leaves
// the editor at its size, and the grip shows its refused colour for a while,
// then its usual one.
TEST_F(EditorHost, HostThatRefusesAResizeKeepsTheEditorsSize) {
    ReferenceEditor reference, refusedReference;
    const brumo::ImageRef<brumo::RGBA> defaultFrame = reference.frame();
    refusedReference.gui->resizer->refusedTimeLeft = refusedReference.gui->resizer->refusedDisplayTime;
    const brumo::ImageRef<brumo::RGBA> refusedFrame = refusedReference.frame();
    FakeHost host;
    host.acceptResize = false;
    std::unique_ptr<Instance> instance = makeInstance(host);
    const Window parent = makeHostWindow(display, 0, 0, 1400, 1000);
    const Window child = open(*instance, parent);
    ASSERT_NE(child, 0u);
    ASSERT_TRUE(windowEventuallyShows(display, child, defaultFrame, 10.0));

    // The grip's centre, dragged 300 x 158 pixels outwards (to 1500 x 790).
    const int gx = kEditorW - velto::kResizerSide / 2, gy = kEditorH - velto::kResizerSide / 2;
    moveTo(child, gx, gy);
    button(true);
    for (int step = 1; step <= 10; ++step) moveTo(child, gx + 30 * step, gy + 16 * step);
    button(false);
    EXPECT_TRUE(windowEventuallyShows(display, child, refusedFrame, 1.0)) << "the grip does not show the refusal";
    saveWindowPNG(display, parent, "clap_editor_resize_refused");
    EXPECT_FALSE(host.resizeRequestsSoFar().empty()) << "the host was never asked";
    const Size shown = windowSize(display, child), told = guiSize(*instance);
    EXPECT_EQ(shown.w, uint32_t(kEditorW));
    EXPECT_EQ(shown.h, uint32_t(kEditorH));
    EXPECT_EQ(told.w, uint32_t(kEditorW));
    EXPECT_EQ(told.h, uint32_t(kEditorH));
    EXPECT_TRUE(windowEventuallyShows(display, child, defaultFrame, 5.0)) << "the refused colour never went";
    guiOf(*instance)->destroy(instance->plugin);
}
