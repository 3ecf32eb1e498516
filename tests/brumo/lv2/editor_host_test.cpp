// The built LV2 library's editor in a small host under a private Xvfb: the
// library loaded with dlopen and driven only through lv2_descriptor and
// lv2ui_descriptor, as hosts drive it. While the host's audio thread moves
// every control port and runs the plug-in, the host's main thread opens the
// editor (made then), storms it with XTest (knob drags, switch clicks, the
// resize grip, the preset menu) and resizes it through the UI's resize
// interface, answering the editor's own resize requests as a host does.
// The editor's edits reach the host only on the host's thread, with every
// touch closed; closing leaves no window and, once the instance is gone, no
// thread. Built for ThreadSanitizer too, with the library built likewise.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effect/editor/layout.h"
#include "effect/main.h"
#include "support/xvfb.h"

// Last: Xlib's macros clash with names above.
#include "support/editor_storm.h"
#include "support/x11_host.h"

using namespace velto_test;

namespace {

constexpr uint32_t kNumParams = velto::kNumVeltoParams;
constexpr uint32_t kAudioIn = kNumParams, kAudioOut = kNumParams + 2, kLatency = kNumParams + 4,
                   kEvents = kNumParams + 5;
constexpr uint32_t kBlock = 256;

// The library, loaded once and kept, as hosts keep plug-in libraries.
struct Library {
    void* handle = dlopen(VELTO_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    const LV2_Descriptor* dsp = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    Library() {
        if (handle == nullptr) return;
        auto dspAt = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(handle, "lv2_descriptor"));
        auto uiAt = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(handle, "lv2ui_descriptor"));
        if (dspAt != nullptr) dsp = dspAt(0);
        if (uiAt != nullptr) ui = uiAt(0);
    }
};
const Library& library() {
    static const Library* l = new Library();
    return *l;
}

// The host's side: URIDs, what the UI told it (on which thread), and the
// features it offers.
struct Host {
    std::mutex idsMutex;  // map may be called from any thread
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* self = static_cast<Host*>(h);
                         std::lock_guard<std::mutex> hold(self->idsMutex);
                         auto it = self->ids.find(uri);
                         if (it != self->ids.end()) return it->second;
                         return self->ids[uri] = LV2_URID(self->ids.size() + 1);
                     }};
    int32_t maxBlock = int32_t(kBlock);
    LV2_Options_Option options[2] = {};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* dspFeatures[3] = {&mapFeature, &optionsFeature, nullptr};

    std::thread::id hostThread = std::this_thread::get_id();
    int callsOffThread = 0;
    std::map<uint32_t, int> openTouches;  // touches begun minus ended, per port
    int writes = 0;
    std::vector<std::pair<int, int>> resizeRequests;
    Window parent = 0;
    Display* display = nullptr;

    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int ht) -> int {
                            auto* self = static_cast<Host*>(h);
                            self->noteThread();
                            self->resizeRequests.emplace_back(w, ht);
                            return 0;
                        }};
    LV2UI_Touch touch{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                          auto* self = static_cast<Host*>(h);
                          self->noteThread();
                          self->openTouches[port] += grabbed ? 1 : -1;
                      }};
    static void write(LV2UI_Controller c, uint32_t, uint32_t, uint32_t, const void*) {
        auto* self = static_cast<Host*>(c);
        self->noteThread();
        ++self->writes;
    }
    void noteThread() {
        if (std::this_thread::get_id() != hostThread) ++callsOffThread;
    }

    Host() {
        options[0] = {LV2_OPTIONS_INSTANCE, 0, map.map(this, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      map.map(this, LV2_ATOM__Int), &maxBlock};
    }

    LV2_Feature instanceFeature{}, parentFeature{}, resizeFeature{}, touchFeature{}, idleFeature{};
    std::vector<const LV2_Feature*> uiFeatures;
    LV2UI_Handle openUI(LV2_Handle instance, Window parentWindow, LV2UI_Widget* widget) {
        const LV2UI_Descriptor* ui = library().ui;
        instanceFeature = {LV2_INSTANCE_ACCESS_URI, instance};
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parentWindow)};
        resizeFeature = {LV2_UI__resize, &resize};
        touchFeature = {LV2_UI__touch, &touch};
        idleFeature = {LV2_UI__idleInterface, nullptr};
        uiFeatures = {&mapFeature,    &optionsFeature, &instanceFeature, &parentFeature,
                      &resizeFeature, &touchFeature,   &idleFeature,     nullptr};
        return ui->instantiate(ui, ui->URI, "/nowhere", write, this, widget, uiFeatures.data());
    }
};

// The host's audio thread: before every block each control port takes a
// new value (sweeping [0, 1]); the input is noise.
class AudioThread {
public:
    AudioThread(const LV2_Descriptor* d, LV2_Handle h, LV2_URID sequence) : dsp(d), instance(h) {
        events.atom.size = sizeof(LV2_Atom_Sequence_Body);
        events.atom.type = sequence;
        for (uint32_t p = 0; p < kNumParams; ++p) dsp->connect_port(instance, p, &controls[p]);
        dsp->connect_port(instance, kAudioIn, inL.data());
        dsp->connect_port(instance, kAudioIn + 1, inR.data());
        dsp->connect_port(instance, kAudioOut, outL.data());
        dsp->connect_port(instance, kAudioOut + 1, outR.data());
        dsp->connect_port(instance, kLatency, &latency);
        dsp->connect_port(instance, kEvents, &events);
        dsp->activate(instance);
        thread = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }
    void stop() {
        if (!thread.joinable()) return;
        done = true;
        thread.join();
        dsp->deactivate(instance);
    }
    long blocks() const { return blockCount.load(); }
    bool outputFinite() const { return finite.load(); }

private:
    void run() {
        uint32_t noise = 4242;
        for (uint32_t k = 0; !done.load(); ++k) {
            for (uint32_t p = 0; p < kNumParams; ++p) controls[p] = float((k + 5 * p) % 13) / 12.0f;
            for (uint32_t f = 0; f < kBlock; ++f) {
                noise = noise * 1664525u + 1013904223u;
                inL[f] = float(int32_t(noise >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
                inR[f] = -inL[f];
            }
            dsp->run(instance, kBlock);
            for (uint32_t f = 0; f < kBlock; ++f)
                if (!std::isfinite(outL[f]) || !std::isfinite(outR[f])) finite = false;
            blockCount.fetch_add(1);
        }
    }

    const LV2_Descriptor* dsp;
    LV2_Handle instance;
    float controls[kNumParams] = {};
    std::vector<float> inL = std::vector<float>(kBlock), inR = std::vector<float>(kBlock),
                       outL = std::vector<float>(kBlock), outR = std::vector<float>(kBlock);
    float latency = 0;
    LV2_Atom_Sequence events{};
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::atomic<long> blockCount{0};
    std::thread thread;
};

TEST(Lv2EditorHost, OpenedWhileTheHostAutomatesThenStormedWithHostResizes) {
    const Library& lib = library();
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_NE(lib.dsp, nullptr);
    ASSERT_NE(lib.ui, nullptr);
    Xvfb server;
    ASSERT_TRUE(server.start(1400, 1100, 24)) << server.error();
    server.exportDisplay();
    Display* display = XOpenDisplay(server.displayName());
    ASSERT_NE(display, nullptr);
    // Any helper thread a sanitizer adds at the first thread start is in.
    std::thread([] {}).join();
    const int threadsBefore = threadCount();

    Host host;
    host.display = display;
    host.parent = makeHostWindow(display, 0, 0, velto::kEditorBaseWidth, velto::kEditorBaseHeight);
    LV2_Handle instance = lib.dsp->instantiate(lib.dsp, 48000.0, "/nowhere", host.dspFeatures);
    ASSERT_NE(instance, nullptr);
    auto audio = std::make_unique<AudioThread>(lib.dsp, instance, host.map.map(host.map.handle, LV2_ATOM__Sequence));

    // The editor is made while the automation runs.
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = host.openUI(instance, host.parent, &widget);
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(widget, nullptr);
    const Window child = Window(reinterpret_cast<uintptr_t>(widget));
    ASSERT_TRUE(waitUntil([&] { return childWindows(display, host.parent) == std::vector<Window>{child}; }));
    ASSERT_TRUE(waitUntil([&] { return audio->blocks() > 20; }));
    EXPECT_TRUE(waitUntil([&] { return windowMostlyLit(display, child); }, 90.0)) << "the editor never drew";

    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(lib.ui->extension_data(LV2_UI__idleInterface));
    const auto* uiResize = static_cast<const LV2UI_Resize*>(lib.ui->extension_data(LV2_UI__resize));
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(uiResize, nullptr);
    size_t answered = 0;
    StormHost stormHost;
    // The host's container changes size, and the UI hears of it.
    stormHost.setSize = [&](int w, int h) {
        XResizeWindow(display, host.parent, unsigned(w), unsigned(h));
        XSync(display, False);
        uiResize->ui_resize(ui, w, h);
    };
    stormHost.idle = [&] {
        idle->idle(ui);
        if (host.resizeRequests.size() == answered) return;
        answered = host.resizeRequests.size();
        const std::pair<int, int> wanted = host.resizeRequests.back();
        XResizeWindow(display, host.parent, unsigned(wanted.first), unsigned(wanted.second));
        XSync(display, False);
    };
    const StormCounts counts = runEditorStorm(display, child, stormHost, 8);
    EXPECT_EQ(counts.knobDrags, 8);
    EXPECT_EQ(counts.presetsChosen, 8);
    EXPECT_GT(counts.gripDrags, 0);
    EXPECT_GT(counts.hostResizes, 0);
    EXPECT_EQ(childWindows(display, host.parent), std::vector<Window>{child});
    EXPECT_TRUE(waitUntil([&] { return windowMostlyLit(display, child); }, 60.0)) << "the editor stopped drawing";
    saveWindowPNG(display, child, "lv2_editor_after_storm");

    lib.ui->cleanup(ui);  // delivers the last edits, on this thread
    EXPECT_TRUE(waitUntil([&] { return childWindows(display, host.parent).empty(); }));
    audio->stop();
    EXPECT_GT(audio->blocks(), 20);
    EXPECT_TRUE(audio->outputFinite());
    EXPECT_GT(host.writes, 0) << "the editor's edits never reached the host";
    EXPECT_EQ(host.callsOffThread, 0) << "the host heard the editor off its own thread";
    for (const auto& [port, open] : host.openTouches) EXPECT_EQ(open, 0) << "port " << port;
    audio.reset();
    lib.dsp->cleanup(instance);
    EXPECT_EQ(threadCount(), threadsBefore);
    XCloseDisplay(display);
    server.stop();
}

}  // namespace
