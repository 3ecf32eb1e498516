// GUIGraphics: construction, the IGraphics face, opening and closing, and
// the window listener. The frame phases are in graphics_frame.cpp.
#include "brumo/gui/graphics.h"

#include <malloc.h>

#include <cstdlib>

#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/gui/legacypbr.h"
#include "brumo/window/x11window.h"

namespace brumo {

GUIGraphics::GUIGraphics(SizeConstraints constraints, uint32_t elementFlags) noexcept
    : UIElement(nullptr, elementFlags), sizeConstraints(constraints) {
    uiContext = mallocNew<UIContext>(this);
    context = uiContext;
    windowListener = mallocNew<WindowListener>(this);
    windowWidth = requestedWidth = uiWidth = constraints.defaultWidth;
    windowHeight = requestedHeight = uiHeight = constraints.defaultHeight;
    sharedWindowSize.store(packedSize(windowWidth, windowHeight), std::memory_order_release);
    _toldSize = packedSize(windowWidth, windowHeight);
    _sizeMutex.lazyThreadSafeInitialization();
    diffuseMipmap = mallocNew<Mipmap<RGBA>>();
    depthMipmap = mallocNew<Mipmap<L16>>();
    materialMipmap = mallocNew<Mipmap<RGBA>>();
    compositedImage = mallocNew<OwnedImage<RGBA>>();
    rawLayerImage = mallocNew<OwnedImage<RGBA>>();
}

GUIGraphics::~GUIGraphics() {
    // No widget may hear a parameter change once the context starts going
    // (a derived editor stops its widgets in its own destructor already).
    stopListeningTree();
    // Through destroyAndFree, beforeDestruction has closed the window,
    // freed the frame's buffers and joined the workers already: this call
    // finds nothing left to give back. It is here for an editor destroyed
    // by its destructor alone (not through destroyAndFree), which is closed
    // only now, late as that is for a subclass's parts (see
    // beforeDestruction in graphics.h).
    closeUI();
    destroyAndFree(uiContext);
    uiContext = nullptr;
    destroyAndFree(diffuseMipmap);
    destroyAndFree(materialMipmap);
    destroyAndFree(depthMipmap);
    destroyAndFree(windowListener);
    destroyAndFree(compositedImage);
    destroyAndFree(rawLayerImage);
    _sizeMutex.destroy();
    // The children (and their references to the freed context) go with
    // the element part, which no longer dispatches anything.
}

ThreadPool* GUIGraphics::ensureThreadPool() noexcept {
    if (threadPool == nullptr) threadPool = mallocNew<ThreadPool>(0, 3, 0);
    return threadPool;
}

void GUIGraphics::releaseFrameResources() noexcept {
    releaseArtwork();
    releaseCachesInTree();
    // The compositor's per-worker buffers and the pool it refers to.
    destroyAndFree(compositor);
    compositor = nullptr;
    diffuseMipmap->size(-1, 0, 0);
    depthMipmap->size(-1, 0, 0);
    materialMipmap->size(-1, 0, 0);
    diffuseMipmap->levels.freeStorage();
    depthMipmap->levels.freeStorage();
    materialMipmap->levels.freeStorage();
    compositedImage->release();
    rawLayerImage->release();
    systemBlockFree(windowPixels);
    windowPixels = nullptr;
    _mapsWidth = _mapsHeight = -1;
    _bufferWidth = _bufferHeight = -1;
    // The next resize sets everything up again, as the first one did.
    firstResize = true;
    for (Vec<Box>* v : {&pulledRaw, &pulledPBR, &rectScratch, &diffuseLevelRects, &depthLevelRects, &grownPBR,
                        &compositeAreas, &compositeTiles, &redrawUnion, &rawRedrawAreas, &displayUnion, &displayAreas})
        v->freeStorage();
    rawDrawList.freeStorage();
    pbrDrawList.freeStorage();
    drawListSortBuffer.freeStorage();
    destroyAndFree(threadPool);  // joins the workers
    threadPool = nullptr;
    // What the decoders and the drawing freed through malloc (their
    // temporaries, the workers' heaps) stays with the C allocator unless
    // asked for: hand the free pages back to the system.
    malloc_trim(0);
}

ICompositor* GUIGraphics::buildCompositor(CompositorCreationContext* creation) {
    return mallocNew<PBRCompositor>(*creation);
}

IWindow* GUIGraphics::createWindow(void* parentInfo, IWindowListener* listener, int32_t width, int32_t height) {
    // Refusals (no display, a visual we cannot draw to, a parent that is
    // gone) come back as null after one line on stderr.
    // The smallest and largest sizes the editor takes: the largest goes into
    // the window's size hints, and both bound the size it takes from a host
    // window that does not follow it.
    WindowSizeLimits limits;
    limits.minWidth = limits.minHeight = 1;
    sizeConstraints.getNearestValidSize(&limits.minWidth, &limits.minHeight);
    limits.maxWidth = limits.maxHeight = 32767;
    sizeConstraints.getNearestValidSize(&limits.maxWidth, &limits.maxHeight);
    // An LV2 host learns the editor's new size after the fact, and not every
    // one fits its window to it: there, a resize the host does not take is
    // undone (the editor keeps the area the host shows).
    const bool parentMustFollow = client != nullptr && client->getPluginFormat() == PluginFormat::lv2;
    return X11Window::create(WindowUsage::host, parentInfo, listener, width, height, limits, parentMustFollow);
}

IProfiler* GUIGraphics::profiler() noexcept {
    IProfiler* p = uiContext->profiler();
    return p ? p : &_nullProfiler;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void* GUIGraphics::openUI(void* parentInfo, void*, IClient* hostClient, GraphicsBackend) {
    // A window that is gone (its parent destroyed under it) shows nothing:
    // null, and the caller closes it.
    if (window != nullptr) return window->terminated() ? nullptr : window->systemHandle();
    client = hostClient;
    const Box full(0, 0, uiWidth, uiHeight);
    if (!(bounds == full)) setBounds(full);
    setDirtyWhole(UILayer::everyLayer);
    window = createWindow(parentInfo, windowListener, windowWidth, windowHeight);
    if (window == nullptr) {
        client = nullptr;
        return nullptr;
    }
    return window->systemHandle();
}

void GUIGraphics::closeUI() {
    if (window != nullptr) {
        destroyAndFree(window);  // joins the window's threads
        window = nullptr;
    }
    // A drag cut short by the closing must still end, so that the widget
    // closes its parameter edit and the host's automation is heard again.
    dispatchStopDrag(uiContext);
    windowListener->updateCursor();
    client = nullptr;
    releaseFrameResources();
    // A size the host set that the window had no time to take is the
    // editor's all the same: the next window opens at it (and its first
    // resize lays everything out again, see releaseFrameResources).
    uint64_t setByHost = 0;
    {
        MutexLock lock(_sizeMutex);
        _hostSizeCount = 0;
        setByHost = hostSetSize.exchange(0, std::memory_order_acq_rel);
    }
    if (setByHost != 0) {
        windowWidth = int32_t(uint32_t(setByHost));
        windowHeight = int32_t(uint32_t(setByHost >> 32));
        sharedWindowSize.store(setByHost, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

void GUIGraphics::getGUISize(int32_t* width, int32_t* height) {
    // The window's size is published before the host's is cleared.
    uint64_t size = hostSetSize.load(std::memory_order_acquire);
    if (size == 0) size = sharedWindowSize.load(std::memory_order_acquire);
    *width = int32_t(uint32_t(size));
    *height = int32_t(uint32_t(size >> 32));
}

void GUIGraphics::getDesiredGUISize(int32_t* width, int32_t* height) {
    *width = requestedWidth;
    *height = requestedHeight;
}

void GUIGraphics::getMaxSmallerValidSize(int32_t* width, int32_t* height) {
    sizeConstraints.getMaxSmallerValidSize(width, height);
}

void GUIGraphics::getNearestValidSize(int32_t* width, int32_t* height) {
    sizeConstraints.getNearestValidSize(width, height);
}

bool GUIGraphics::nativeWindowResize(int32_t width, int32_t height) {
    int32_t validWidth = width, validHeight = height;
    sizeConstraints.getMaxSmallerValidSize(&validWidth, &validHeight);
    if (validWidth != width || validHeight != height) return false;
    if (window == nullptr) {
        // No window, so no thread of the editor runs: the size is taken
        // here, and openUI opens the window at it.
        doResize(width, height);
        int32_t w = 0, h = 0;
        getGUISize(&w, &h);
        return w == width && h == height;
    }
    // Asked even when the size looks the same: a resize asked a moment ago
    // may not have reached the event thread yet. The host is told the size
    // from the moment it is accepted, though the window tells it a moment
    // later; a size the window will not tell again (the last it told, or
    // the last asked of it already) is not waited for. The event thread
    // sees the look and the keeping as one step (under _sizeMutex), and
    // both come before the resize can come back.
    const uint64_t asked = packedSize(width, height);
    bool kept = false;
    {
        MutexLock lock(_sizeMutex);
        const uint64_t last = _hostSizeCount > 0 ? _hostSizesAsked[_hostSizeCount - 1] : _toldSize;
        if (asked != last) {
            if (_hostSizeCount == kHostSizesKept) {
                for (int32_t i = 1; i < kHostSizesKept; ++i) _hostSizesAsked[i - 1] = _hostSizesAsked[i];
                --_hostSizeCount;
            }
            _hostSizesAsked[_hostSizeCount++] = asked;
            hostSetSize.store(asked, std::memory_order_release);
            kept = true;
        }
    }
    if (testHookAfterSizeLook != nullptr) testHookAfterSizeLook(this);
    if (window->requestResize(width, height, false)) return true;
    if (kept) {
        // Nothing comes of it. The event thread only ever removes the
        // oldest sizes: where it has not removed this one, it is the last.
        MutexLock lock(_sizeMutex);
        if (_hostSizeCount > 0 && _hostSizesAsked[_hostSizeCount - 1] == asked) --_hostSizeCount;
        hostSetSize.store(_hostSizeCount > 0 ? _hostSizesAsked[_hostSizeCount - 1] : 0,
                          std::memory_order_release);
    }
    return false;
}

void GUIGraphics::windowTold(int32_t width, int32_t height, bool taken) noexcept {
    const uint64_t size = packedSize(width, height);
    MutexLock lock(_sizeMutex);
    _toldSize = size;
    if (taken) sharedWindowSize.store(size, std::memory_order_release);
    // One of the host's sizes ends it and those asked before it (a size the
    // window skipped, having taken a later one at once, will not come).
    // Any other size came from elsewhere (the host's own resize, the
    // editor's) and is taken as coming after them: they are behind it. Had
    // it come before, those that follow it are told as sizes of elsewhere,
    // and the host is told the window's size meanwhile.
    int32_t told = 0;
    while (told < _hostSizeCount && _hostSizesAsked[told] != size) ++told;
    const int32_t ended = told < _hostSizeCount ? told + 1 : _hostSizeCount;
    for (int32_t i = ended; i < _hostSizeCount; ++i) _hostSizesAsked[i - ended] = _hostSizesAsked[i];
    _hostSizeCount -= ended;
    hostSetSize.store(_hostSizeCount > 0 ? _hostSizesAsked[_hostSizeCount - 1] : 0,
                      std::memory_order_release);
}

void GUIGraphics::getPreservedAspectRatio(int32_t* widthPart, int32_t* heightPart) {
    *widthPart = sizeConstraints.defaultWidth;
    *heightPart = sizeConstraints.defaultHeight;
}

// ---------------------------------------------------------------------------
// Window listener: window coordinates minus the UI area's corner
// ---------------------------------------------------------------------------

bool GUIGraphics::WindowListener::onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                                               MouseState mstate) {
    const BoxPoint o = graphics->uiArea.min;
    const bool taken = dispatchMousePress(graphics, x - o.x, y - o.y, button, isDoubleClick, mstate);
    updateCursor();
    return taken;
}

bool GUIGraphics::WindowListener::onMouseRelease(int32_t x, int32_t y, MouseButton, MouseState mstate) {
    const BoxPoint o = graphics->uiArea.min;
    const bool taken = dispatchMouseRelease(graphics, x - o.x, y - o.y, mstate);
    updateCursor();
    return taken;
}

bool GUIGraphics::WindowListener::onMouseWheel(int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY,
                                               MouseState mstate) {
    const BoxPoint o = graphics->uiArea.min;
    const bool taken = dispatchMouseWheel(graphics, x - o.x, y - o.y, wheelDeltaX, wheelDeltaY, mstate);
    updateCursor();
    return taken;
}

void GUIGraphics::WindowListener::onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) {
    const BoxPoint o = graphics->uiArea.min;
    dispatchMouseMove(graphics, x - o.x, y - o.y, dx, dy, mstate);
    updateCursor();
}

bool GUIGraphics::WindowListener::onKeyDown(Key key) {
    const bool taken = dispatchKeyDown(graphics, key);
    updateCursor();
    return taken;
}

bool GUIGraphics::WindowListener::onKeyUp(Key key) {
    const bool taken = dispatchKeyUp(graphics, key);
    updateCursor();
    return taken;
}

void GUIGraphics::WindowListener::onMouseCaptureCancelled() {
    dispatchStopDrag(graphics->uiContext);
    updateCursor();
}

void GUIGraphics::WindowListener::onResizeRefused() { ++graphics->uiContext->windowResizeRefusals; }

void GUIGraphics::WindowListener::onMouseExitedWindow() {
    dispatchMouseExitedWindow(graphics->uiContext);
    updateCursor();
}

void GUIGraphics::WindowListener::updateCursor() noexcept {
    cursor.store(int32_t(currentMouseCursor(graphics->uiContext)), std::memory_order_relaxed);
}

MouseCursor GUIGraphics::WindowListener::getMouseCursor() {
    return MouseCursor(cursor.load(std::memory_order_relaxed));
}

}  // namespace brumo
