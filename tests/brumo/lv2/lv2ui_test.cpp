// The LV2 UI driven as a host drives it, under a private X server: a host
// window as parent, instance access, the host's resize, touch and idle.
// What must hold: the editor's window appears inside the parent at the
// editor's size, the host hears its size once, the editor's edits reach the
// host only from the host's thread (at idle), and closing (by the UI or by
// destroying the instance first) leaves no window and no thread behind.
// A drag under way when the UI closes still ends for the host, and a host
// without the idle interface gets the edits at its next port event.
#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "brumo/client/test_client.h"
#include "brumo/gui/test_editor.h"
#include "brumo/lv2/lv2_init.h"
#include "brumo/lv2/lv2client.h"
#include "brumo/lv2/lv2ui.h"
#include "support/xvfb.h"

// After the test headers: Xlib defines names they use.
#include "support/x11_host.h"

#include <X11/extensions/XTest.h>

using namespace brumo;
using velto_test::childWindows;
using velto_test::threadCount;
using velto_test::waitUntil;

namespace {

int editorsMade = 0;

// The test editor with a handle over all of it: a press begins an edit of
// parameter 1 and the end of the drag ends it, as a knob does.
struct DragHandle : UIElement {
    DragHandle(UIContext* c, Parameter* p) : UIElement(c, 0), param(p) {}
    Click onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) override { return Click::beginDrag; }
    void onBeginDrag() override { param->beginParamEdit(); }
    void onStopDrag() override { param->endParamEdit(); }
    Parameter* param;
};

class DragEditor : public testeditor::TestEditor {
public:
    explicit DragEditor(Parameter* p) {
        handle = mallocNew<DragHandle>(context, p);
        handle->zOrder = 2;
        appendChild(handle);
    }
    void reflow() override {
        TestEditor::reflow();
        handle->setBounds(Box(0, 0, uiWidth, uiHeight));
    }
    DragHandle* handle;
};

class EditorClient : public testing_client::TestClient {
public:
    EditorClient() : TestClient(testing_client::Options{}) {}
    PluginInfo buildPluginInfo() override {
        PluginInfo info = TestClient::buildPluginInfo();
        info.pluginHomepage = "https://example.test/";
        info.hasGUI = true;
        return info;
    }
    IGraphics* createGraphics() override {
        ++editorsMade;
        return mallocNew<DragEditor>(param(1));
    }
};

Client* makeEditorClient() {
    return Client::create<EditorClient>();
}

// What the host heard, with the thread it heard it on.
struct HostCall {
    std::string kind;  // write, touch, resize
    uint32_t index;
    float value;  // value, touch flag, or width
    int height;
    std::thread::id thread;
};

struct UIHost {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto* self = static_cast<UIHost*>(h);
                         auto it = self->ids.find(uri);
                         if (it != self->ids.end()) return it->second;
                         return self->ids[uri] = LV2_URID(self->ids.size() + 1);
                     }};
    LV2_Options_Option options[1] = {};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* dspFeatures[3] = {&mapFeature, &optionsFeature, nullptr};

    std::vector<HostCall> calls;
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int ht) -> int {
                            static_cast<UIHost*>(h)->calls.push_back(
                                {"resize", 0, float(w), ht, std::this_thread::get_id()});
                            return 0;
                        }};
    LV2UI_Touch touch{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                          static_cast<UIHost*>(h)->calls.push_back(
                              {"touch", port, grabbed ? 1.0f : 0.0f, 0, std::this_thread::get_id()});
                      }};
    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        float v = -1;
        if (size == sizeof v && format == 0) memcpy(&v, buffer, sizeof v);
        static_cast<UIHost*>(c)->calls.push_back({"write", port, v, 0, std::this_thread::get_id()});
    }

    const LV2_Descriptor* dsp = lv2DescriptorAt(0, makeEditorClient);
    const LV2UI_Descriptor* ui = lv2UIDescriptorAt(0, makeEditorClient);

    LV2_Handle instantiate() { return dsp->instantiate(dsp, 48000, "/nowhere", dspFeatures); }

    // Opens the UI of `instance` into `parent`, offering the resize record
    // and the idle interface when asked; widget receives the editor's window.
    LV2UI_Handle open(LV2_Handle instance, Window parent, LV2UI_Widget* widget, bool offerResize = true,
                      bool offerIdle = true) {
        instanceFeature = {LV2_INSTANCE_ACCESS_URI, instance};
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        resizeFeature = {LV2_UI__resize, &resize};
        touchFeature = {LV2_UI__touch, &touch};
        idleFeature = {LV2_UI__idleInterface, nullptr};
        std::vector<const LV2_Feature*>& f = uiFeatures;
        f = {&mapFeature, &optionsFeature, &instanceFeature, &parentFeature, &touchFeature};
        if (offerIdle) f.push_back(&idleFeature);
        if (offerResize) f.push_back(&resizeFeature);
        f.push_back(nullptr);
        return ui->instantiate(ui, "uri", "/nowhere", write, this, widget, f.data());
    }

    LV2_Feature instanceFeature{}, parentFeature{}, resizeFeature{}, touchFeature{}, idleFeature{};
    std::vector<const LV2_Feature*> uiFeatures;
};

class LV2UITest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(640, 480, 24)) << server.error();
        server.exportDisplay();
        display = XOpenDisplay(server.displayName());
        ASSERT_NE(display, nullptr);
        parent = velto_test::makeHostWindow(display, 0, 0, 400, 300);
        ASSERT_NE(host.dsp, nullptr);
        ASSERT_NE(host.ui, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    velto_test::Xvfb server;
    Display* display = nullptr;
    Window parent = 0;
    UIHost host;
};

TEST_F(LV2UITest, DescriptorNamesTheUIAndItsExtensions) {
    EXPECT_STREQ(host.ui->URI, "https://example.test/54737450#ui");
    EXPECT_EQ(lv2UIDescriptorAt(1, makeEditorClient), nullptr);
    const auto* resize = static_cast<const LV2UI_Resize*>(host.ui->extension_data(LV2_UI__resize));
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->ui_resize(resize->handle, 12345, -3), 0);
    EXPECT_NE(host.ui->extension_data(LV2_UI__idleInterface), nullptr);
    EXPECT_EQ(host.ui->extension_data(LV2_UI__showInterface), nullptr);
    EXPECT_EQ(host.ui->extension_data("urn:other"), nullptr);
}

// The manifest offers the UI only for a client with an editor, and declares
// the interfaces its extension_data gives: the idle interface the edits are
// delivered from and the resize interface.
TEST(LV2UIManifest, UIBlockFollowsHasGUI) {
    const int length = generateManifest(nullptr, 0, "lib x.so", 8, makeEditorClient);
    std::string text(size_t(length), '\0');
    generateManifest(text.data(), length, "lib x.so", 8, makeEditorClient);
    EXPECT_NE(text.find("    ui:ui vendor:ui;\n"), std::string::npos);
    EXPECT_NE(text.find("vendor:ui\n    a ui:X11UI;\n"), std::string::npos);
    EXPECT_NE(text.find("                        ui:touch ,\n                        ui:idleInterface ;\n"
                        "    lv2:extensionData ui:idleInterface ,\n"
                        "                      ui:resize ;\n"),
              std::string::npos);
    EXPECT_NE(text.find("<http://lv2plug.in/ns/ext/instance-access> ;\n    ui:binary <libx.so> .\n"),
              std::string::npos);
}

TEST_F(LV2UITest, RefusesWithoutInstanceAccess) {
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(host.ui->instantiate(host.ui, "uri", "/", UIHost::write, &host, &widget, nullptr), nullptr);
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(host.ui->instantiate(host.ui, "uri", "/", UIHost::write, &host, &widget, none), nullptr);
    LV2_Feature nullInstance{LV2_INSTANCE_ACCESS_URI, nullptr};
    const LV2_Feature* f[] = {&host.mapFeature, &nullInstance, nullptr};
    EXPECT_EQ(host.ui->instantiate(host.ui, "uri", "/", UIHost::write, &host, &widget, f), nullptr);
    EXPECT_EQ(widget, nullptr);
}

// urid:map and options are required features: a host without one of them
// (or with a null one) gets no UI, and nothing is made or left running.
TEST_F(LV2UITest, RefusesWithoutMapOrOptions) {
    LV2_Handle instance = host.instantiate();
    ASSERT_NE(instance, nullptr);
    const int threadsBefore = threadCount();
    editorsMade = 0;
    LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, instance};
    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    LV2_Feature resizeFeature{LV2_UI__resize, &host.resize};
    LV2_Feature nullMap{LV2_URID__map, nullptr}, nullOptions{LV2_OPTIONS__options, nullptr};
    const struct {
        const char* what;
        const LV2_Feature* map;
        const LV2_Feature* options;
    } cases[] = {{"no urid:map", nullptr, &host.optionsFeature},
                 {"no options", &host.mapFeature, nullptr},
                 {"neither", nullptr, nullptr},
                 {"null urid:map", &nullMap, &host.optionsFeature},
                 {"null options", &host.mapFeature, &nullOptions}};
    for (const auto& c : cases) {
        std::vector<const LV2_Feature*> f = {&instanceFeature, &parentFeature, &resizeFeature};
        if (c.map != nullptr) f.push_back(c.map);
        if (c.options != nullptr) f.push_back(c.options);
        f.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(host.ui->instantiate(host.ui, "uri", "/nowhere", UIHost::write, &host, &widget, f.data()), nullptr)
            << c.what;
        EXPECT_EQ(widget, nullptr) << c.what;
        EXPECT_TRUE(childWindows(display, parent).empty()) << c.what;
        EXPECT_EQ(threadCount(), threadsBefore) << c.what;
    }
    EXPECT_EQ(editorsMade, 0);
    EXPECT_TRUE(host.calls.empty());
    host.dsp->cleanup(instance);
}

TEST_F(LV2UITest, OpensInsideTheParentAndDeliversEditsAtIdle) {
    LV2_Handle instance = host.instantiate();
    ASSERT_NE(instance, nullptr);
    const int threadsBefore = threadCount();
    editorsMade = 0;

    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = host.open(instance, parent, &widget);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(widget, nullptr);
    const Window child = Window(reinterpret_cast<uintptr_t>(widget));
    ASSERT_TRUE(waitUntil([&] { return childWindows(display, parent) == std::vector<Window>{child}; }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, child, &attributes));
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 120);
    // The host heard the size once, before instantiate returned.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].kind, "resize");
    EXPECT_EQ(host.calls[0].value, 200.0f);
    EXPECT_EQ(host.calls[0].height, 120);
    host.calls.clear();
    const int threadsOpen = threadCount();

    // The editor edits on its own thread: nothing reaches the host there.
    auto* client = static_cast<LV2Client*>(instance);
    std::thread editorThread([&] {
        client->beginParamEdit(1);
        client->paramAutomate(1, 0.25f);
        client->paramAutomate(1, 0.75f);
        client->endParamEdit(1);
        EXPECT_TRUE(client->requestResize(300, 180));
    });
    editorThread.join();
    EXPECT_TRUE(host.calls.empty());

    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(host.ui->extension_data(LV2_UI__idleInterface));
    EXPECT_EQ(idle->idle(handle), 0);
    ASSERT_EQ(host.calls.size(), 4u);
    EXPECT_EQ(host.calls[0].kind, "touch");
    EXPECT_EQ(host.calls[0].value, 1.0f);
    EXPECT_EQ(host.calls[1].kind, "write");  // the drag's latest value only
    EXPECT_EQ(host.calls[1].index, 1u);
    EXPECT_EQ(host.calls[1].value, 0.75f);
    EXPECT_EQ(host.calls[2].kind, "touch");
    EXPECT_EQ(host.calls[2].value, 0.0f);
    EXPECT_EQ(host.calls[3].kind, "resize");
    EXPECT_EQ(host.calls[3].value, 300.0f);
    for (const HostCall& c : host.calls) EXPECT_EQ(c.thread, std::this_thread::get_id());
    host.calls.clear();
    EXPECT_EQ(idle->idle(handle), 0);
    EXPECT_TRUE(host.calls.empty());

    host.ui->cleanup(handle);
    EXPECT_TRUE(waitUntil([&] { return childWindows(display, parent).empty(); }));
    // The window's threads are joined; the editor object (and its worker
    // pool) stays for the next opening, until the instance goes.
    EXPECT_LT(threadCount(), threadsOpen);

    // Open again: the same editor object, a new window.
    handle = host.open(instance, parent, &widget);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(waitUntil([&] { return childWindows(display, parent).size() == 1; }));
    host.ui->cleanup(handle);
    EXPECT_EQ(editorsMade, 1);
    EXPECT_TRUE(waitUntil([&] { return childWindows(display, parent).empty(); }));

    host.dsp->cleanup(instance);
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(LV2UITest, NullWidgetAndNoResizeRecord) {
    LV2_Handle instance = host.instantiate();
    editorsMade = 0;
    LV2UI_Handle handle = host.open(instance, parent, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(editorsMade, 0);
    EXPECT_TRUE(childWindows(display, parent).empty());
    host.ui->cleanup(handle);

    LV2UI_Widget widget = nullptr;
    handle = host.open(instance, parent, &widget, /*offerResize=*/false);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(static_cast<LV2Client*>(instance)->requestResize(300, 180));
    host.ui->cleanup(handle);
    host.dsp->cleanup(instance);
}

TEST_F(LV2UITest, OpeningTwiceAndDestroyingTheInstanceFirstAreSafe) {
    LV2_Handle instance = host.instantiate();
    const int threadsBefore = threadCount();
    LV2UI_Widget first = nullptr, second = nullptr;
    LV2UI_Handle a = host.open(instance, parent, &first);
    LV2UI_Handle b = host.open(instance, parent, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // One window per instance: the second opening replaced the first.
    EXPECT_TRUE(waitUntil([&] { return childWindows(display, parent).size() == 1; }));
    host.ui->cleanup(a);  // the older UI: closes nothing of the newer
    EXPECT_EQ(childWindows(display, parent).size(), 1u);

    // An edit in flight when the instance goes away is still delivered at
    // the UI's cleanup, on the host's thread.
    std::thread([&] { static_cast<LV2Client*>(instance)->paramAutomate(0, 0.5f); }).join();
    host.calls.clear();
    host.dsp->cleanup(instance);  // editor open
    EXPECT_TRUE(waitUntil([&] { return childWindows(display, parent).empty(); }));
    EXPECT_EQ(threadCount(), threadsBefore);
    host.ui->cleanup(b);  // after its instance: only frees the UI
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].kind, "write");
    EXPECT_EQ(host.calls[0].value, 0.5f);
}

// Both ways a host hands the UI its turn deliver the editor's edits, on the
// host's thread and once: idle, and for a host without the idle interface,
// the next port event.
TEST_F(LV2UITest, EditsArriveAtIdleOrWithoutItAtThePortEvent) {
    const struct {
        const char* name;
        bool offerIdle;
        void (*turn)(const LV2UI_Descriptor*, LV2UI_Handle);
    } hosts[] = {
        {"idle", true,
         [](const LV2UI_Descriptor* ui, LV2UI_Handle h) {
             static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface))->idle(h);
         }},
        {"port event", false,
         [](const LV2UI_Descriptor* ui, LV2UI_Handle h) {
             const float v = 1.0f;
             ui->port_event(h, 3, sizeof v, 0, &v);
         }},
    };
    LV2_Handle instance = host.instantiate();
    ASSERT_NE(instance, nullptr);
    auto* client = static_cast<LV2Client*>(instance);
    for (const auto& h : hosts) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = host.open(instance, parent, &widget, true, h.offerIdle);
        ASSERT_NE(handle, nullptr) << h.name;
        host.calls.clear();
        std::thread([&] {
            client->beginParamEdit(2);
            client->paramAutomate(2, 0.5f);
            client->endParamEdit(2);
        }).join();
        EXPECT_TRUE(host.calls.empty()) << h.name;
        h.turn(host.ui, handle);
        ASSERT_EQ(host.calls.size(), 3u) << h.name;
        EXPECT_EQ(host.calls[0].kind, "touch") << h.name;
        EXPECT_EQ(host.calls[1].kind, "write") << h.name;
        EXPECT_EQ(host.calls[1].index, 2u) << h.name;
        EXPECT_EQ(host.calls[1].value, 0.5f) << h.name;
        EXPECT_EQ(host.calls[2].kind, "touch") << h.name;
        for (const HostCall& c : host.calls) EXPECT_EQ(c.thread, std::this_thread::get_id()) << h.name;
        h.turn(host.ui, handle);
        EXPECT_EQ(host.calls.size(), 3u) << h.name << ": delivered once";
        host.ui->cleanup(handle);
    }
    host.dsp->cleanup(instance);
}

// The UI closed in the middle of a drag: the editor ends the drag as it
// closes, and the host hears the edit begin and then end.
TEST_F(LV2UITest, ClosingDuringADragEndsTheEditForTheHost) {
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    LV2_Handle instance = host.instantiate();
    ASSERT_NE(instance, nullptr);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = host.open(instance, parent, &widget);
    ASSERT_NE(handle, nullptr);
    const Window child = Window(reinterpret_cast<uintptr_t>(widget));
    ASSERT_TRUE(waitUntil([&] { return childWindows(display, parent) == std::vector<Window>{child}; }));
    host.calls.clear();

    // Press inside the editor and keep the button down.
    int x = 0, y = 0;
    Window unused;
    XTranslateCoordinates(display, child, DefaultRootWindow(display), 100, 60, &x, &y, &unused);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    Parameter* edited = static_cast<LV2Client*>(instance)->getClient()->param(1);
    ASSERT_TRUE(waitUntil([&] { return edited->editCount() == 1; }, 10.0)) << "the press never began a drag";
    EXPECT_TRUE(host.calls.empty()) << "nothing reaches the host before its turn";

    host.ui->cleanup(handle);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(edited->editCount(), 0);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].kind, "touch");
    EXPECT_EQ(host.calls[0].value, 1.0f);
    EXPECT_EQ(host.calls[1].kind, "touch");
    EXPECT_EQ(host.calls[1].value, 0.0f);
    EXPECT_EQ(host.calls[1].index, host.calls[0].index);
    host.dsp->cleanup(instance);
}

}  // namespace
