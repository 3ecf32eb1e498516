// The element tree of an editor.
//
// A `UIElement` is a rectangle in UI pixels (origin top-left, y down,
// half-open) with owned children, a z order among its siblings, its own
// visibility and the visibility it has in the tree, flags that say in which
// layers it draws and whether it animates, and `on...` hooks that widgets
// override for input, animation and drawing. Hooks receive local
// coordinates, relative to the element's minimum corner. The root is the
// editor's `GUIGraphics`.
//
// Input travels by these rules: a pointer event is offered to the children
// whose zOrder is at least the element's own (highest zOrder first, equal
// zOrder the child appended last first), then to the element, then to the
// lower children; a drag captures the pointer; hover follows motion unless a
// drag runs; keys go to the focused element, then through the tree in
// child order. The focus, drag and hover states live in the `UIContext`;
// every transition calls the leaving element's exit hook and the entering
// one's enter hook. Drawing goes through `renderRaw` / `renderPBR`, which
// hand the hooks a sub-view of the element's clipped rectangle and the dirty
// rectangles inside it.
//
// Not here: windows and frames (the root, graphics.h), drawing primitives.
//
// Threads: dispatch, animation and the frame run on the window's threads
// under its event mutex; `renderRaw` / `renderPBR` of one batch run
// concurrently on the worker pool, each inside its own bounds (a small
// redraw runs them one after the other on the window's event thread). `setDirty` and
// `setDirtyWhole` may be called from any thread at any time (a parameter
// listener runs on the audio thread): they read the bounds whole, never
// half of a box that `setBounds` is replacing (see `boundsFromAnyThread`).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/context.h"
#include "brumo/window/window.h"

namespace brumo {

// Bits of UIElement::flags.
enum UIElementFlags : uint32_t {
    drawsRaw = 1,       // draws in the Raw layer (onDrawRaw)
    drawsPBR = 2,       // draws in the PBR layer (onDrawPBR)
    animated = 4,       // onAnimate every timer tick
    drawAloneRaw = 8,   // a Raw batch of its own
    drawAlonePBR = 16,  // a PBR batch of its own
};

// Which dirty list a change goes to.
enum class UILayer : int32_t {
    chosenByFlags = 0,  // PBR list with drawsPBR, else Raw list with drawsRaw, else none
    rawLayer = 1,       // Raw list: redraw the Raw layer only
    everyLayer = 2,     // PBR list: redraw PBR, composite, redraw Raw
};

// What a click did.
enum class Click : int32_t {
    consumed = 0,           // focus moves to the element
    consumedKeepFocus = 1,  // focus does not change
    beginDrag = 2,          // a drag of the element begins; focus moves to it
    notConsumed = 3,
};

class UIElement {
public:
    UIElement(UIContext* context, uint32_t flags) noexcept;
    // Destroys and frees every child (each with its subtree, which stops
    // listening first).
    virtual ~UIElement();
    UIElement(const UIElement&) = delete;
    UIElement& operator=(const UIElement&) = delete;

    // ---- Dirty areas (any thread) ----
    virtual void setDirtyWhole(UILayer layer = UILayer::chosenByFlags) noexcept;
    // rect in local coordinates (not clipped to the bounds).
    virtual void setDirty(Box rect, UILayer layer = UILayer::chosenByFlags) noexcept;

    // ---- Layout and looks ----
    // Called after bounds changed.
    virtual void reflow() {}
    virtual MouseCursor cursorWhenDragged() { return _cursorWhenDragged; }
    virtual void setCursorWhenDragged(MouseCursor c) { _cursorWhenDragged = c; }
    virtual MouseCursor cursorWhenMouseOver() { return _cursorWhenMouseOver; }
    virtual void setCursorWhenMouseOver(MouseCursor c) { _cursorWhenMouseOver = c; }
    // Local coordinates.
    virtual bool contains(int32_t x, int32_t y);

    // ---- Hooks (window threads, under the event mutex) ----
    virtual void onMouseEnter() {}
    virtual void onMouseExit() {}
    virtual Click onMouseClick(int32_t, int32_t, MouseButton, bool /*isDoubleClick*/, MouseState) {
        return Click::notConsumed;
    }
    virtual bool onMouseWheel(int32_t, int32_t, int32_t /*wheelDeltaX*/, int32_t /*wheelDeltaY*/, MouseState) {
        return false;
    }
    virtual void onMouseMove(int32_t, int32_t, int32_t, int32_t, MouseState) {}
    virtual void onBeginDrag() {}
    // The drag ended (release, capture lost, another drag, editor closed):
    // widgets close their parameter edit here.
    virtual void onStopDrag() {}
    virtual void onMouseDrag(int32_t, int32_t, int32_t, int32_t, MouseState) {}
    virtual void onFocusEnter() {}
    virtual void onFocusExit() {}
    virtual bool onKeyDown(Key) { return false; }
    virtual bool onKeyUp(Key) { return false; }
    // rawMap is the view of the element's clipped rectangle; dirtyRects are
    // local to it and lie inside it.
    virtual void onDrawRaw(ImageRef<RGBA> /*rawMap*/, const Box* /*dirtyRects*/, size_t /*count*/) {}
    // Default: an 8-pixel grey checkerboard, depth 15000, a plain material.
    virtual void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           const Box* dirtyRects, size_t count);
    // Seconds.
    virtual void onAnimate(double /*dt*/, double /*time*/) {}
    // onAnimate when animated, then every child in child order (hidden ones too).
    virtual void animate(double dt, double time);
    // Frees what the element keeps only to draw faster (pictures scaled to
    // its size, its own buffers); the next draw makes them again. Called
    // when the editor closes, with no frame running.
    virtual void releaseCaches() noexcept {}
    // releaseCaches of this element and of every element below it.
    void releaseCachesInTree() noexcept;

    // ---- Listening (the thread that builds and destroys the tree) ----
    // An element that other threads report to (a widget in its parameter's
    // listener list, called on the audio thread) registers in startListening
    // and unregisters in stopListening, never in its constructor or
    // destructor: a report reaching a half-built or half-destroyed element
    // would call through a virtual table that is still being written.
    // Whoever builds a tree calls startListeningTree once every element in it
    // is complete, and stopListeningTree before destroying any of it (an
    // element's destructor stops each child's subtree before destroying that
    // child, as a safety net). Both hooks must be idempotent.
    virtual void startListening() {}
    virtual void stopListening() {}
    // The hook on this element, then on every child's subtree.
    void startListeningTree() noexcept;
    void stopListeningTree() noexcept;

    // ---- Tree ----
    // When b differs: queue the old area, store b, queue the new area, reflow.
    // Only the thread that lays the tree out calls it.
    void setBounds(Box b) noexcept;
    // The bounds as last stored by setBounds, read whole from any thread:
    // a reader that meets a store in progress reads again.
    Box boundsFromAnyThread() const noexcept;
    void appendChild(UIElement* child) noexcept;
    void setVisibility(bool visible) noexcept;
    void recomputeVisibilityStatus(bool parentVisibleInTree) noexcept;
    UIElement* getElementById(const char* id) noexcept;
    void setId(const char* id) noexcept;
    void recomputeZOrderedChildren() noexcept;

    // ---- Dispatch (x, y in UI coordinates) ----
    bool mouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate);
    bool mouseWheel(int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY, MouseState mstate);
    // Returns whether some element is under the pointer.
    bool mouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate, bool alreadyFoundMouseOver);
    bool keyDown(Key key);
    bool keyUp(Key key);

    // ---- Drawing (the frame) ----
    // Pre-order, skipping subtrees not visible in the tree.
    void getDrawLists(Vec<UIElement*>& rawList, Vec<UIElement*>& pbrList) noexcept;
    void renderRaw(ImageRef<RGBA> rawMap, const Box* areas, size_t count);
    void renderPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap, const Box* areas,
                   size_t count);

    // ---- Fields ----
    UIElement* parent = nullptr;
    Box bounds;
    Vec<UIElement*> children;
    uint32_t flags = 0;
    int32_t zOrder = 0;
    UIContext* context = nullptr;
    bool visible = true;
    bool visibleInTree = true;
    Vec<Box> localRects;
    Vec<UIElement*> zOrderedChildren;
    char id[64] = {};

    bool hasFlags(uint32_t f) const noexcept { return (flags & f) == f; }

private:
    // Clips to the map and fills localRects; returns the clip (empty: skip).
    Box prepareLocalRects(int32_t mapWidth, int32_t mapHeight, const Box* areas, size_t count) noexcept;

    MouseCursor _cursorWhenDragged = MouseCursor::arrow;
    MouseCursor _cursorWhenMouseOver = MouseCursor::arrow;
    // Odd while setBounds stores a new box.
    std::atomic<uint32_t> _boundsSequence{0};
};

// ---- Input entry from the window (UI coordinates; the root's window
// listener subtracts the UI area's offset first) ----

// Button press: root.mouseClick; when nothing took it, the focus is cleared
// (then the old element's onFocusExit).
bool dispatchMousePress(UIElement* root, int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                        MouseState mstate);
// Button release: ends a running drag and re-evaluates the hover. Always true.
bool dispatchMouseRelease(UIElement* root, int32_t x, int32_t y, MouseState mstate);
// Wheel: the dragged element first (its local coordinates), then the tree.
bool dispatchMouseWheel(UIElement* root, int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY,
                        MouseState mstate);
void dispatchMouseMove(UIElement* root, int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate);
// Keys: the focused element first, then the tree.
bool dispatchKeyDown(UIElement* root, Key key);
bool dispatchKeyUp(UIElement* root, Key key);
// Pointer left the window: without a drag the hover ends.
void dispatchMouseExitedWindow(UIContext* context);
// Capture cancelled, or the editor closes: a running drag ends (onStopDrag).
void dispatchStopDrag(UIContext* context);
// The dragged element's cursor, else the hovered one's, else the arrow.
MouseCursor currentMouseCursor(UIContext* context);

}  // namespace brumo
