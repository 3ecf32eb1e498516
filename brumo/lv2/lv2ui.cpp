#include "brumo/lv2/lv2ui.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "brumo/core/fpcontrol.h"
#include "brumo/core/nogc.h"
#include "brumo/lv2/lv2_init.h"
#include "brumo/lv2/lv2client.h"
#include "brumo/lv2/ttl.h"

namespace brumo {

// ---- LV2UI ----------------------------------------------------------------

LV2UI::LV2UI() noexcept {
    queueMutex.lazyThreadSafeInitialization();
}

LV2UI::~LV2UI() {
    queueMutex.destroy();
}

void* LV2UI::readFeatures(LV2UI_Write_Function write, LV2UI_Controller ctl,
                          const LV2_Feature* const* features) noexcept {
    writeFunction = write;
    controller = ctl;
    touchFeature = nullptr;
    resizeFeature = nullptr;
    void* parent = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const LV2_Feature* f = features[i];
        if (f->URI == nullptr) continue;
        if (strcmp(f->URI, LV2_UI__parent) == 0)
            parent = f->data;
        else if (strcmp(f->URI, LV2_UI__resize) == 0)
            resizeFeature = static_cast<const LV2UI_Resize*>(f->data);
        else if (strcmp(f->URI, LV2_UI__touch) == 0)
            touchFeature = static_cast<const LV2UI_Touch*>(f->data);
        // opts:options and urid:map must be there (instantiateUI checks)
        // but are not used; the rest is ignored.
    }
    return parent;
}

void LV2UI::queue(LV2UIEdit edit) noexcept {
    MutexLock lock(queueMutex);
    if (edit.kind == LV2UIEdit::value && !pending.isEmpty()) {
        // A drag sends many values: the host needs only the latest one of a
        // run for the same parameter.
        LV2UIEdit& last = pending[pending.length() - 1];
        if (last.kind == LV2UIEdit::value && last.index == edit.index) {
            last.normalized = edit.normalized;
            return;
        }
    }
    if ((edit.kind == LV2UIEdit::value || edit.kind == LV2UIEdit::resize) && pending.length() >= kMaxQueuedEdits)
        return;
    pending.append(edit);
}

void LV2UI::deliver() noexcept {
    delivering.clear();
    {
        MutexLock lock(queueMutex);
        delivering.append(pending.ptr(), pending.length());
        pending.clear();
    }
    // No lock is held while the host runs.
    for (const LV2UIEdit& e : delivering) {
        switch (e.kind) {
            case LV2UIEdit::touchBegin:
            case LV2UIEdit::touchEnd:
                if (touchFeature != nullptr && touchFeature->touch != nullptr)
                    touchFeature->touch(touchFeature->handle, uint32_t(e.index), e.kind == LV2UIEdit::touchBegin);
                break;
            case LV2UIEdit::value:
                if (writeFunction != nullptr) {
                    const float v = e.normalized;
                    writeFunction(controller, uint32_t(e.index), sizeof v, 0, &v);
                }
                break;
            case LV2UIEdit::resize:
                if (canResize()) resizeFeature->ui_resize(resizeFeature->handle, e.index, e.height);
                break;
        }
    }
    delivering.clear();
}

void LV2UI::discard() noexcept {
    MutexLock lock(queueMutex);
    pending.clear();
}

// ---- LV2Client: the UI side of the instance ---------------------------------

bool LV2Client::openUI(LV2UI* newUI, LV2UI_Widget* widget, void* parent) {
    // An older UI of this instance still open is closed and let go first:
    // one window per instance.
    detachUI();
    newUI->instance = this;
    ui = newUI;
    if (widget == nullptr) return true;
    *widget = nullptr;

    void* window = nullptr;
    IGraphics* graphics = nullptr;
    {
        MutexLock lock(graphicsMutex);
        if (client->info.hasGUI) graphics = client->createGraphicsLazily();
        if (graphics != nullptr) {
            window = graphics->openUI(parent, nullptr, client, GraphicsBackend::autodetect);
            // A refused opening leaves nothing open, but closing is harmless.
            newUI->isOpen = true;
        }
    }
    if (window == nullptr) return false;

    int32_t width = 0, height = 0;
    graphics->getGUISize(&width, &height);
    if (newUI->canResize()) {
        MutexLock lock(graphicsMutex);
        newUI->resizeFeature->ui_resize(newUI->resizeFeature->handle, width, height);
    }
    *widget = window;
    return true;
}

void LV2Client::closeUI(LV2UI* which) {
    if (which == nullptr || which->instance != this) return;
    {
        MutexLock lock(graphicsMutex);
        if (which->isOpen && client->graphics != nullptr) client->graphics->closeUI();
        which->isOpen = false;
    }
}

void LV2Client::detachUI() {
    if (ui == nullptr) return;
    closeUI(ui);
    // The editor's threads are joined: what they queued is all there is.
    // The host's callbacks stay valid until its cleanupUI, which delivers.
    ui->instance = nullptr;
    ui = nullptr;
}

void LV2Client::beginParamEdit(int32_t index) {
    if (ui != nullptr) ui->queue({LV2UIEdit::touchBegin, index, 0.0f, 0});
}

void LV2Client::paramAutomate(int32_t index, float normalized) {
    if (ui != nullptr) ui->queue({LV2UIEdit::value, index, normalized, 0});
}

void LV2Client::endParamEdit(int32_t index) {
    if (ui != nullptr) ui->queue({LV2UIEdit::touchEnd, index, 0.0f, 0});
}

bool LV2Client::requestResize(int32_t width, int32_t height) {
    // Without the host's resize record, the host cannot follow a new size.
    if (ui == nullptr || !ui->canResize()) return false;
    ui->queue({LV2UIEdit::resize, width, 0.0f, height});
    return true;
}

bool LV2Client::notifyResized() {
    return false;
}

// ---- UI descriptor ----------------------------------------------------------

namespace {

// The instances are destroyed and the UIs cleaned up on the host's UI
// thread; the lock keeps an instance and a UI that point at each other from
// being torn down at once by a host that uses two threads.
UncheckedMutex linkMutex;

LV2UI* asUI(LV2UI_Handle handle) {
    return static_cast<LV2UI*>(handle);
}

LV2UI_Handle instantiateUI(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                           LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    FPEnvironmentGuard guard;
    if (features == nullptr || features[0] == nullptr) return nullptr;
    LV2Client* instance = nullptr;
    bool hasMap = false, hasOptions = false;
    for (int i = 0; features[i] != nullptr; ++i) {
        const LV2_Feature* f = features[i];
        if (f->URI == nullptr) continue;
        if (strcmp(f->URI, LV2_INSTANCE_ACCESS_URI) == 0)
            instance = static_cast<LV2Client*>(f->data);
        else if (strcmp(f->URI, LV2_URID__map) == 0)
            hasMap = f->data != nullptr;
        else if (strcmp(f->URI, LV2_OPTIONS__options) == 0)
            hasOptions = f->data != nullptr;
    }
    // The manifest lists all three as required: a host without one of them
    // gets no UI, before anything is made.
    if (instance == nullptr || !hasMap || !hasOptions) return nullptr;

    LV2UI* ui = mallocNew<LV2UI>();
    void* parent = ui->readFeatures(write, controller, features);
    linkMutex.lazyThreadSafeInitialization();
    bool opened;
    {
        MutexLock lock(linkMutex);
        opened = instance->openUI(ui, widget, parent);
        if (!opened) instance->detachUI();
    }
    if (!opened) {
        // No window: the host must not embed a widget that does not exist.
        destroyAndFree(ui);
        return nullptr;
    }
    return ui;
}

void cleanupUI(LV2UI_Handle handle) {
    FPEnvironmentGuard guard;
    LV2UI* ui = asUI(handle);
    if (ui == nullptr) return;
    linkMutex.lazyThreadSafeInitialization();
    {
        MutexLock lock(linkMutex);
        if (ui->instance != nullptr) ui->instance->detachUI();
    }
    // The editor is closed and its threads joined: hand the host the last
    // edits (a drag's end notice among them), then let the UI go.
    ui->deliver();
    destroyAndFree(ui);
}

void portEventUI(LV2UI_Handle handle, uint32_t, uint32_t, uint32_t, const void*) {
    FPEnvironmentGuard guard;
    // Values reach the editor through the parameters' listeners. This call
    // comes on the UI thread, so it also serves hosts that never call idle.
    if (handle != nullptr) asUI(handle)->deliver();
}

int idleUI(LV2UI_Handle handle) {
    FPEnvironmentGuard guard;
    if (handle != nullptr) asUI(handle)->deliver();
    return 0;  // keep the UI
}

int uiResize(LV2UI_Feature_Handle, int, int) {
    FPEnvironmentGuard guard;
    return 0;
}

const LV2UI_Resize lv2UIResize = {nullptr, uiResize};
const LV2UI_Idle_Interface lv2UIIdle = {idleUI};

const void* extensionDataUI(const char* uri) {
    if (uri == nullptr) return nullptr;
    if (strcmp(uri, LV2_UI__resize) == 0) return &lv2UIResize;
    if (strcmp(uri, LV2_UI__idleInterface) == 0) return &lv2UIIdle;
    return nullptr;
}

std::atomic<bool> uiDescriptorBuilt{false};
UncheckedMutex uiDescriptorMutex;
LV2UI_Descriptor uiDescriptor = {};
bool uiDescriptorOffered = false;

}  // namespace

void lv2DestroyingInstance(LV2Client* instance) {
    linkMutex.lazyThreadSafeInitialization();
    MutexLock lock(linkMutex);
    instance->detachUI();
}

const LV2UI_Descriptor* lv2UIDescriptorAt(uint32_t index, ClientMaker makeClient) {
    FPEnvironmentGuard guard;
    if (!uiDescriptorBuilt.load(std::memory_order_acquire)) {
        uiDescriptorMutex.lazyThreadSafeInitialization();
        MutexLock lock(uiDescriptorMutex);
        if (!uiDescriptorBuilt.load(std::memory_order_relaxed)) {
            Client* client = makeClient();
            const PluginInfo& info = client->info;
            if (info.hasGUI) {
                char uri[256];
                sprintPluginURIBase(uri, sizeof uri, info.pluginHomepage, info.pluginUniqueID.chars, "ui");
                uiDescriptor.URI = strdup(uri);
                if (uiDescriptor.URI == nullptr) abort();
                uiDescriptor.instantiate = instantiateUI;
                uiDescriptor.cleanup = cleanupUI;
                uiDescriptor.port_event = portEventUI;
                uiDescriptor.extension_data = extensionDataUI;
                uiDescriptorOffered = true;
            }
            destroyAndFree(client);
            uiDescriptorBuilt.store(true, std::memory_order_release);
        }
    }
    if (index == 0 && uiDescriptorOffered) return &uiDescriptor;
    return nullptr;
}

}  // namespace brumo
