// The root of an editor: element tree root, `IGraphics` and frame pipeline.
//
// `GUIGraphics` is the editor object the client and the bindings see
// (through `IGraphics`) and the root element its widgets hang from. It owns
// the `UIContext`, the window listener, the worker pool, the compositor, the
// three PBR maps with their mipmaps, the composited picture, the Raw layer
// picture, the window buffer and, while open, the window. It turns dirty
// rectangles into a frame, one phase per function so each can be called on
// its own: dirty areas (recomputeDirtyAreas), sizes (doResize), draw lists,
// PBR batches, mipmaps, compositing, Raw batches, byte order, copy to the
// window buffer (doDraw runs them all). PBR rectangles recomposite with a
// margin and redraw the Raw layer over it; Raw rectangles redraw the Raw
// layer only.
//
// Every frame can be drawn without a window, into memory: doResize(w, h)
// returns the window buffer, then recomputeDirtyAreas() and doDraw(format)
// fill it. Tests, screenshots and golden pictures take that path.
//
// Memory and threads follow the window, not the object: the worker pool,
// the compositor, the maps, the pictures and the window buffer are made by
// the first resize (the pool also by an editor that decodes its artwork at
// construction), and closeUI gives all of them back and joins the workers;
// the elements and their state stay, and the next opening makes the rest
// again, drawing the same frame. The big buffers are system blocks (see
// brumo/core/sysblock.h). A resize whose buffers cannot all be had is
// refused: doResize then keeps the old size and the old buffers and
// returns the old window buffer.
//
// Not here: the platform window (brumo/window), the lighting passes
// (the compositor), widgets.
//
// Threads: construction, openUI, closeUI (with the window's threads joined,
// no frame runs) and the IGraphics queries on the host's thread; with a window open, the window's timer thread calls
// recomputeDirtyAreas / getDirtyRectangle (dirty mutex) and animate (event
// mutex), its event thread input, doResize and doDraw (event then dirty
// mutex); the batches and tiles of a frame run on the worker pool while the
// event thread waits, except a layer's redraw of at most inlineDrawPixels
// pixels (the meters' rows of lamps), which the event thread draws itself. setDirty on any element from any thread. The host's
// thread reads the window size through `sharedWindowSize`, which doResize
// writes (both numbers at once); the event thread's own fields stay its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/client/graphics.h"
#include "brumo/core/sync.h"
#include "brumo/core/thread.h"
#include "brumo/core/vec.h"
#include "brumo/graphics/image.h"
#include "brumo/graphics/mipmap.h"
#include "brumo/gui/compositor.h"
#include "brumo/gui/context.h"
#include "brumo/gui/element.h"
#include "brumo/gui/profiler.h"
#include "brumo/gui/sizeconstraints.h"
#include "brumo/window/window.h"

namespace brumo {

class GUIGraphics : public UIElement, public IGraphics {
public:
    // Editors pass flags 5 (drawsRaw | animated).
    GUIGraphics(SizeConstraints constraints, uint32_t flags) noexcept;
    ~GUIGraphics() override;
    // destroyAndFree closes the window here, joining its threads, before a
    // subclass's destructor frees what the frames draw (its pictures, its
    // font, its fields); the destructor alone would come too late.
    void beforeDestruction() final { closeUI(); }

    // ---- Hooks for subclasses ----
    // Made at the first resize (a constructor cannot reach an override).
    virtual ICompositor* buildCompositor(CompositorCreationContext* context);
    virtual void onScreenshot(ImageRef<RGBA> /*finalRender*/, WindowPixelFormat, ImageRef<RGBA> /*diffuseMap*/,
                              ImageRef<L16> /*depthMap*/, ImageRef<RGBA> /*materialMap*/) {}
    // The native window openUI opens; null when none can be opened. The
    // window must call listener->onResized before its threads start.
    virtual IWindow* createWindow(void* parentInfo, IWindowListener* listener, int32_t width, int32_t height);
    // Read-only artwork shared with the process's other editors: taken again
    // by every resize of an editor that gave it back (idempotent), given
    // back by closeUI. Overrides chain to the base.
    virtual void acquireArtwork() noexcept {}
    virtual void releaseArtwork() noexcept {}

    // The worker pool, started if it is not running.
    ThreadPool* ensureThreadPool() noexcept;
    // What closeUI gives back: artwork, pictures kept by the elements, maps,
    // images, window buffer, compositor and, last, the workers (joined).
    void releaseFrameResources() noexcept;

    // ---- IGraphics (host's thread) ----
    void* openUI(void* parentInfo, void* controlInfo, IClient* client, GraphicsBackend backend) override;
    void closeUI() override;
    void getGUISize(int32_t* width, int32_t* height) override;
    void getDesiredGUISize(int32_t* width, int32_t* height) override;
    bool isResizeable() override { return sizeConstraints.isResizable(); }
    bool isResizeableHorizontally() override { return sizeConstraints.isResizableHorizontally(); }
    bool isResizeableVertically() override { return sizeConstraints.isResizableVertically(); }
    void getMaxSmallerValidSize(int32_t* width, int32_t* height) override;
    void getNearestValidSize(int32_t* width, int32_t* height) override;
    // Takes only a size the constraints give back unchanged. Without a
    // window the size is taken at once (the next window opens at it); with
    // one, the window is asked, and the answer is whether it was.
    bool nativeWindowResize(int32_t width, int32_t height) override;
    bool isAspectRatioPreserved() override { return sizeConstraints.isAspectRatioPreserved(); }
    void getPreservedAspectRatio(int32_t* widthPart, int32_t* heightPart) override;

    void setUpdateMargin(int32_t margin) noexcept { updateMargin = margin; }
    IProfiler* profiler() noexcept;

    // ---- Frame phases ----
    // Pulls both dirty lists, then recomputePurelyDerivedRectangles.
    void recomputeDirtyAreas() noexcept;
    void recomputePurelyDerivedRectangles() noexcept;
    // Window pixels the next expose must cover.
    Box getDirtyRectangle() noexcept;
    // New window size: UI size, UI area, layout, buffers. Returns the window
    // buffer (width x height, 4 bytes a pixel, pitch width x 4).
    ImageRef<RGBA> doResize(int32_t width, int32_t height) noexcept;
    // The whole frame into the window buffer.
    void doDraw(WindowPixelFormat format) noexcept;
    void recomputeDrawLists() noexcept;
    void redrawElementsPBR() noexcept;
    void regenerateMipmaps() noexcept;
    void compositeGUI(ImageRef<RGBA> output) noexcept;
    void copyCompositedToRawLayer() noexcept;
    void redrawElementsRaw() noexcept;
    void reorderComponents(WindowPixelFormat format) noexcept;
    void resizeContent(WindowPixelFormat format) noexcept;
    ImageRef<RGBA> windowBuffer() const noexcept;
    // Size of the batch starting at list[i]: it grows over the following
    // elements while none carries aloneFlag and none overlaps an element
    // already in it, so batches keep the z order.
    static size_t batchSize(const Vec<UIElement*>& list, size_t i, uint32_t aloneFlag) noexcept;
    // Pixels of the areas that e draws (its bounds clipped to a map of
    // mapWidth x mapHeight); 0 when it draws nothing there.
    static int64_t drawnPixels(const UIElement& e, int32_t mapWidth, int32_t mapHeight, const Box* areas,
                               size_t count) noexcept;
    // Up to this many pixels to redraw in a frame's layer, the drawing thread
    // draws them itself instead of handing batches to the workers.
    static constexpr int64_t inlineDrawPixels = 1 << 16;

    // The window drives the root through this.
    class WindowListener final : public IWindowListener {
    public:
        explicit WindowListener(GUIGraphics* outer) noexcept : graphics(outer) {}
        bool onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
        bool onMouseRelease(int32_t x, int32_t y, MouseButton button, MouseState mstate) override;
        bool onMouseWheel(int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY, MouseState mstate) override;
        void onMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) override;
        bool onKeyDown(Key key) override;
        bool onKeyUp(Key key) override;
        void onDraw(WindowPixelFormat format) override { graphics->doDraw(format); }
        ImageRef<RGBA> onResized(int32_t width, int32_t height) override { return graphics->doResize(width, height); }
        void recomputeDirtyAreas() override { graphics->recomputeDirtyAreas(); }
        Box getDirtyRectangle() override { return graphics->getDirtyRectangle(); }
        void onMouseCaptureCancelled() override;
        void onMouseExitedWindow() override;
        void onAnimate(double dt, double time) override { graphics->animate(dt, time); }
        void onResizeRefused() override;
        // Timer thread, without the event mutex: reads the cursor the event
        // thread stored after its last input (never the element tree).
        MouseCursor getMouseCursor() override;
        // Event thread: stores the cursor the elements now ask for.
        void updateCursor() noexcept;

        GUIGraphics* graphics;
        std::atomic<int32_t> cursor{int32_t(MouseCursor::arrow)};
    };

    // ---- Fields ----
    IClient* client = nullptr;
    ICompositor* compositor = nullptr;
    UIContext* uiContext = nullptr;
    WindowListener* windowListener = nullptr;
    IWindow* window = nullptr;
    ThreadPool* threadPool = nullptr;
    SizeConstraints sizeConstraints;
    int32_t windowWidth = 0, windowHeight = 0;
    // windowWidth and windowHeight for the host's thread: width in the low
    // 32 bits, height in the high ones.
    std::atomic<uint64_t> sharedWindowSize{0};
    // The size the host set through nativeWindowResize while the open
    // window's resize to it is on its way (packed as above; 0: none): the
    // host is told it from the moment it was accepted. It is the last of
    // the sizes asked of the window (see _hostSizesAsked); the window closing
    // first clears it on the host's thread (the next window opens at it).
    std::atomic<uint64_t> hostSetSize{0};
    // For tests only: when set, nativeWindowResize calls it on the host's
    // thread once it has looked at the sizes and kept the one it sets,
    // before it asks the window; a test lets the event thread run there.
    void (*testHookAfterSizeLook)(GUIGraphics*) = nullptr;
    static uint64_t packedSize(int32_t width, int32_t height) noexcept {
        return uint64_t(uint32_t(width)) | uint64_t(uint32_t(height)) << 32;
    }
    int32_t requestedWidth = 0, requestedHeight = 0;
    int32_t uiWidth = 0, uiHeight = 0;
    Box uiArea;
    bool firstResize = true;
    bool clearWindowBuffer = false;
    bool wholeWindowDirty = false;
    Mipmap<RGBA>* diffuseMipmap = nullptr;
    Mipmap<L16>* depthMipmap = nullptr;
    Mipmap<RGBA>* materialMipmap = nullptr;
    Vec<Box> pulledRaw, pulledPBR;
    Vec<Box> rectScratch;
    Vec<Box> diffuseLevelRects, depthLevelRects;
    Vec<Box> grownPBR;
    Vec<Box> compositeAreas;
    Vec<Box> compositeTiles;
    Vec<Box> redrawUnion;
    Vec<Box> rawRedrawAreas;
    Vec<Box> displayUnion;
    Vec<Box> displayAreas;
    Vec<UIElement*> rawDrawList, pbrDrawList;
    Vec<UIElement*> drawListSortBuffer;
    Vec<UIElement*> touchedElements;  // the elements a layer's redraw reaches
    int32_t updateMargin = 20;
    OwnedImage<RGBA>* compositedImage = nullptr;
    OwnedImage<RGBA>* rawLayerImage = nullptr;
    uint8_t* windowPixels = nullptr;  // system block (64-byte aligned)
    std::atomic<uint8_t> screenshotRequested{0};

private:
    // doResize (event thread; host's thread without a window): the window
    // was told width x height, and the editor took it or not.
    void windowTold(int32_t width, int32_t height, bool taken) noexcept;
    void makeDisjoint(Vec<Box>& boxes) noexcept;
    void redrawBatches(Vec<UIElement*>& list, uint32_t aloneFlag, bool pbr) noexcept;

    NullProfiler _nullProfiler;
    int32_t _mapsWidth = -1, _mapsHeight = -1;          // UI size the maps were made for
    int32_t _bufferWidth = -1, _bufferHeight = -1;      // window size of windowPixels

    // The sizes the host set that the open window was asked for and has not
    // told yet, oldest first, and the size it told last (taken or refused:
    // it tells a size only when it differs from that one). The window tells
    // each of them in turn, after any resize asked before it, unless a
    // resize made elsewhere (the host's own, the editor's) comes between.
    // A told size ends the sizes up to its own; a size that is none of them
    // ends them all. The oldest goes when the list is full. Under
    // _sizeMutex, which is held for a few instructions on the host's thread
    // and the event thread and never around another lock.
    static constexpr int32_t kHostSizesKept = 8;
    uint64_t _hostSizesAsked[kHostSizesKept] = {};
    int32_t _hostSizeCount = 0;
    uint64_t _toldSize = 0;
    UncheckedMutex _sizeMutex;
};

}  // namespace brumo
