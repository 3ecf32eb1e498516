// The "clap.gui" extension of a CLAPClient (see client.h): the editor
// embedded as an X11 child of the host's window, never floating.
//
// Every callback that touches the editor runs under guiMutex and makes the
// editor on first need (Client::createGraphicsLazily). show opens the
// window; hide and destroy close it (joining the window's threads); the
// editor object itself lives until the client is destroyed.
//
// Closing joins the editor's threads while guiMutex is held. A host that
// answers the editor's resize request on the editor's own thread by calling
// back into this extension would then wait for a lock held by the thread
// that waits for it: while a close is under way, such a callback does not
// wait but answers false (see lockGUI).

#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "brumo/clap/client.h"
#include "brumo/clap/extensions.h"
#include "brumo/client/graphics.h"
#include "brumo/core/fpcontrol.h"

namespace brumo {

namespace {

// The one window the editor can be: an X11 child of the host's window.
bool isEmbeddedX11(const char* api, bool isFloating) {
    return !isFloating && api != nullptr && strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

}  // namespace

bool CLAPClient::lockGUI() {
    for (;;) {
        if (guiMutex.tryLock()) return true;
        if (guiClosing.load(std::memory_order_acquire)) return false;
        sched_yield();
    }
}

void CLAPClient::closeEditorLocked() {
    IGraphics* graphics = client->graphics;  // closing never makes the editor
    if (graphics == nullptr) return;
    guiClosing.store(true, std::memory_order_release);
    graphics->closeUI();
    guiClosing.store(false, std::memory_order_release);
    editorShown = false;
}

bool CLAPClient::openEditorLocked() {
    // Without a parent the window would be a top-level one the host knows
    // nothing about: the editor is only ever embedded.
    if (parentWindow == 0) return false;
    IGraphics* graphics = client->createGraphicsLazily();
    if (graphics == nullptr) return false;
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(parentWindow));
    const GraphicsBackend backend = static_cast<GraphicsBackend>(windowBackend);
    void* shown = graphics->openUI(parent, nullptr, client, backend);
    if (shown == nullptr && editorShown) {
        // The window that was open is gone (the host destroyed its parent
        // without hide): it is closed, and opened again where it can be.
        closeEditorLocked();
        shown = graphics->openUI(parent, nullptr, client, backend);
    }
    editorShown = shown != nullptr;
    parentRefused = !editorShown;
    return editorShown;
}

bool CLAPClient::gui_create(const char* api, bool isFloating) {
    if (!isEmbeddedX11(api, isFloating)) return false;
    if (!lockGUI()) return false;
    windowBackend = static_cast<int32_t>(GraphicsBackend::x11);
    guiMutex.unlock();
    return true;
}

void CLAPClient::gui_close() {
    if (!lockGUI()) return;
    closeEditorLocked();
    guiMutex.unlock();
}

bool CLAPClient::gui_get_size(uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr || !lockGUI()) return false;
    bool ok = false;
    if (IGraphics* graphics = client->createGraphicsLazily()) {
        int32_t w = -1, h = -1;
        graphics->getGUISize(&w, &h);
        if (w >= 0 && h >= 0) {
            *width = static_cast<uint32_t>(w);
            *height = static_cast<uint32_t>(h);
            ok = true;
        }
    }
    guiMutex.unlock();
    return ok;
}

bool CLAPClient::gui_can_resize() {
    if (!lockGUI()) return false;
    IGraphics* graphics = client->createGraphicsLazily();
    const bool resizable = graphics != nullptr && graphics->isResizeable();
    guiMutex.unlock();
    return resizable;
}

bool CLAPClient::gui_get_resize_hints(clap_gui_resize_hints_t* hints) {
    if (hints == nullptr || !lockGUI()) return false;
    IGraphics* graphics = client->createGraphicsLazily();
    if (graphics == nullptr) {
        guiMutex.unlock();
        return false;
    }
    int32_t widthPart = 0, heightPart = 0;
    graphics->getPreservedAspectRatio(&widthPart, &heightPart);
    hints->can_resize_horizontally = graphics->isResizeableHorizontally();
    hints->can_resize_vertically = graphics->isResizeableVertically();
    hints->preserve_aspect_ratio = graphics->isAspectRatioPreserved();
    hints->aspect_ratio_width = static_cast<uint32_t>(widthPart);
    hints->aspect_ratio_height = static_cast<uint32_t>(heightPart);
    guiMutex.unlock();
    return true;
}

bool CLAPClient::gui_adjust_size(uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr) return false;
    if (*width > static_cast<uint32_t>(INT32_MAX) || *height > static_cast<uint32_t>(INT32_MAX)) return false;
    if (!lockGUI()) return false;
    bool ok = false;
    if (IGraphics* graphics = client->createGraphicsLazily()) {
        int32_t w = static_cast<int32_t>(*width), h = static_cast<int32_t>(*height);
        graphics->getMaxSmallerValidSize(&w, &h);
        // Where no size fits, the constraints give their smallest, which is
        // larger than the host offered: that is no answer to give.
        if (w >= 0 && h >= 0 && uint32_t(w) <= *width && uint32_t(h) <= *height) {
            *width = static_cast<uint32_t>(w);
            *height = static_cast<uint32_t>(h);
            ok = true;
        }
    }
    guiMutex.unlock();
    return ok;
}

bool CLAPClient::gui_set_size(uint32_t width, uint32_t height) {
    if (width > static_cast<uint32_t>(INT32_MAX) || height > static_cast<uint32_t>(INT32_MAX)) return false;
    if (!lockGUI()) return false;
    IGraphics* graphics = client->createGraphicsLazily();
    const bool ok = graphics != nullptr &&
                    graphics->nativeWindowResize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    guiMutex.unlock();
    return ok;
}

bool CLAPClient::gui_set_parent(const clap_window_t* window) {
    if (window == nullptr || !lockGUI()) return false;
    const uint64_t parent = static_cast<uint64_t>(window->x11);
    bool ok = true;
    if (parent != parentWindow) {
        parentWindow = parent;
        parentRefused = false;
        // A shown editor moves to the new parent: its window is closed in
        // the old one (which may be gone already) and opened in the new.
        if (editorShown) {
            closeEditorLocked();
            ok = openEditorLocked();
        }
    } else if (editorShown) {
        ok = openEditorLocked();  // still there: the window may have gone with its parent
    } else {
        ok = !parentRefused;  // the editor could not open in it last time
    }
    guiMutex.unlock();
    return ok;
}

bool CLAPClient::gui_show() {
    if (!lockGUI()) return false;
    const bool ok = openEditorLocked();
    guiMutex.unlock();
    return ok;
}

// ---------------------------------------------------------------------------
// The extension record
// ---------------------------------------------------------------------------

namespace {

CLAPClient* instance(const clap_plugin_t* plugin) {
    return CLAPClient::fromPlugin(plugin);
}

bool plugin_gui_is_api_supported(const clap_plugin_t*, const char* api, bool is_floating) {
    FPEnvironmentGuard guard;
    return isEmbeddedX11(api, is_floating);
}

bool plugin_gui_get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
    FPEnvironmentGuard guard;
    if (api != nullptr) *api = CLAP_WINDOW_API_X11;
    if (is_floating != nullptr) *is_floating = false;
    return true;
}

bool plugin_gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_create(api, is_floating);
}

void plugin_gui_destroy(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    if (CLAPClient* self = instance(plugin)) self->gui_close();
}

bool plugin_gui_set_scale(const clap_plugin_t*, double scale) {
    FPEnvironmentGuard guard;
    // The editor works in the host window's pixels; a scale that is no
    // scale at all is refused rather than taken in silence.
    return std::isfinite(scale) && scale > 0.0;
}

bool plugin_gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_get_size(width, height);
}

bool plugin_gui_can_resize(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_can_resize();
}

bool plugin_gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_get_resize_hints(hints);
}

bool plugin_gui_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_adjust_size(width, height);
}

bool plugin_gui_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_set_size(width, height);
}

bool plugin_gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_set_parent(window);
}

bool plugin_gui_set_transient(const clap_plugin_t*, const clap_window_t*) {
    FPEnvironmentGuard guard;
    return false;
}

void plugin_gui_suggest_title(const clap_plugin_t*, const char*) {
    FPEnvironmentGuard guard;
}

bool plugin_gui_show(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    return self != nullptr && self->gui_show();
}

bool plugin_gui_hide(const clap_plugin_t* plugin) {
    FPEnvironmentGuard guard;
    CLAPClient* self = instance(plugin);
    if (self == nullptr) return false;
    self->gui_close();
    return true;
}

}  // namespace

const clap_plugin_gui_t g_clapGui = {
    plugin_gui_is_api_supported, plugin_gui_get_preferred_api, plugin_gui_create,   plugin_gui_destroy,
    plugin_gui_set_scale,        plugin_gui_get_size,          plugin_gui_can_resize, plugin_gui_get_resize_hints,
    plugin_gui_adjust_size,      plugin_gui_set_size,          plugin_gui_set_parent, plugin_gui_set_transient,
    plugin_gui_suggest_title,    plugin_gui_show,              plugin_gui_hide,
};

}  // namespace brumo
