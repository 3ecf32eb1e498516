/*
 * Answers the IUIContext queries from the root GUIGraphics: sizes, resizability and the worker
 * pool come from the root's fields, and each answers 0, false or null when there is no root. A
 * resize goes to the host client first, then to the window, by plugin-format rules. Lookup and
 * focus release work on the element tree.
 */
#include "brumo/gui/context.h"

#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/gui/element.h"
#include "brumo/gui/graphics.h"

namespace brumo {

UIContext::UIContext(GUIGraphics* rootGraphics) noexcept : root(rootGraphics), rootElement(rootGraphics) {}

UIContext::~UIContext() {
    destroyAndFree(_profiler);
    _profiler = nullptr;
    sortBuffer.freeStorage();
    // The two lists destroy their mutex and storage themselves.
}

void UIContext::getDefaultUISizeInPixels(int32_t* width, int32_t* height) {
    *width = getDefaultUIWidth();
    *height = getDefaultUIHeight();
}

int32_t UIContext::getDefaultUIWidth() { return root ? root->sizeConstraints.defaultWidth : 0; }

int32_t UIContext::getDefaultUIHeight() { return root ? root->sizeConstraints.defaultHeight : 0; }

void UIContext::getUISizeInPixelsUser(int32_t* width, int32_t* height) {
    *width = root ? root->uiWidth : 0;
    *height = root ? root->uiHeight : 0;
}

void UIContext::getUISizeInPixelsLogical(int32_t* width, int32_t* height) {
    *width = root ? root->windowWidth : 0;
    *height = root ? root->windowHeight : 0;
}

void UIContext::getUISizeInPixelsPhysical(int32_t* width, int32_t* height) {
    getUISizeInPixelsLogical(width, height);
}

bool UIContext::requestUIResize(int32_t width, int32_t height) {
    if (root == nullptr) return false;
    root->requestedWidth = width;
    root->requestedHeight = height;
    // A request for the size the window already has ends here, and no host or window is asked.
    if (width == root->windowWidth && height == root->windowHeight) return true;

    IClient* client = root->client;
    bool ok = client != nullptr && client->requestResize(width, height);
    // Whatever the host answered, the requested size falls back to the current window size before
    // the window is asked.
    root->requestedWidth = root->windowWidth;
    root->requestedHeight = root->windowHeight;
    // Without a client the format counts as lv2, so neither early return below applies and the
    // window is asked directly.
    const PluginFormat format = client ? client->getPluginFormat() : PluginFormat::lv2;
    if (ok && format == PluginFormat::other) return true;  // that host resizes the window itself
    // A CLAP host that declined keeps its window at the size it has: an
    // editor resized anyway would be cut off by it or float in it.
    if (!ok && format == PluginFormat::clap) return false;

    if (root->window == nullptr || !root->window->requestResize(width, height, false)) return false;
    // FL Studio is told after the window resized, and its answer becomes the result.
    if (format == PluginFormat::flStudio) return client->notifyResized();
    return true;
}

void UIContext::requestUIScreenshot() {
    if (root) root->screenshotRequested.exchange(1, std::memory_order_acq_rel);
}

void UIContext::getUINearestValidSize(int32_t* width, int32_t* height) {
    if (root == nullptr) return;
    // Through the user scale 1: float, + 0.5, truncated, each way.
    int32_t w = int32_t(float(*width) * getUserScale() + 0.5f);
    int32_t h = int32_t(float(*height) * getUserScale() + 0.5f);
    // The constraints move w and h in place; with the user scale fixed at 1 the conversions around
    // this call leave the values unchanged.
    root->sizeConstraints.getNearestValidSize(&w, &h);
    *width = int32_t(float(w) / getUserScale() + 0.5f);
    *height = int32_t(float(h) / getUserScale() + 0.5f);
}

bool UIContext::isUIResizable() { return root ? root->sizeConstraints.isResizable() : false; }

ThreadPool* UIContext::globalThreadPool() { return root ? root->threadPool : nullptr; }

UIElement* UIContext::getRootElement() { return rootElement; }

UIElement* UIContext::getElementById(const char* id) {
    if (id == nullptr) return nullptr;
    // The name is checked before the tree search, so it finds rootElement even when no element
    // carries that id.
    if (strcmp(id, "__ROOT__") == 0) return rootElement;
    return rootElement ? rootElement->getElementById(id) : nullptr;
}

void UIContext::looseFocus() {
    if (UIElement* old = focused) {
        // Cleared before the hook runs, so the exit hook sees no focused element and a focus it
        // sets stays in place.
        focused = nullptr;
        old->onFocusExit();
    }
}

}  // namespace brumo
