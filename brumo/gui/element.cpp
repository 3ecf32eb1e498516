/*
 * Implements the element tree: dirty-area reporting from any thread, bounds kept under a sequence
 * count, visibility and z order, pointer and key dispatch, and clipped drawing. Pointer events
 * walk each element's z-ordered children in two runs around the element's own hook, so children at
 * or above its zOrder come first. Focus, drag and hover live in the shared UIContext and change
 * through small helpers that call exit hooks before enter hooks. The z order must be rebuilt at
 * each dispatch, which every pointer method does first.
 */
#include "brumo/gui/element.h"

#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/core/timsort.h"

namespace brumo {

UIElement::UIElement(UIContext* ctx, uint32_t elementFlags) noexcept : flags(elementFlags), context(ctx) {}

UIElement::~UIElement() {
    // Each child stops listening across its whole subtree before it is destroyed, so no report can
    // reach a child that is being torn down.
    for (UIElement* child : children) {
        child->stopListeningTree();  // while the child is still whole
        destroyAndFree(child);
    }
    zOrderedChildren.freeStorage();
    localRects.freeStorage();
    children.freeStorage();
}

// ---------------------------------------------------------------------------
// Dirty areas
// ---------------------------------------------------------------------------

namespace {

// everyLayer goes to the PBR list, which redraws both layers; chosenByFlags prefers PBR when both
// draw flags are set, and an element with neither flag reports nothing.
DirtyRectList* listFor(UIContext* context, uint32_t flags, UILayer layer) noexcept {
    switch (layer) {
        case UILayer::chosenByFlags:
            if (flags & drawsPBR) return &context->pbrDirtyList;
            if (flags & drawsRaw) return &context->rawDirtyList;
            return nullptr;
        case UILayer::rawLayer: return &context->rawDirtyList;
        case UILayer::everyLayer: return &context->pbrDirtyList;
    }
    return nullptr;
}

}  // namespace

void UIElement::setDirtyWhole(UILayer layer) noexcept {
    if (DirtyRectList* list = listFor(context, flags, layer)) list->addRect(boundsFromAnyThread());
}

void UIElement::setDirty(Box rect, UILayer layer) noexcept {
    if (DirtyRectList* list = listFor(context, flags, layer)) {
        const Box b = boundsFromAnyThread();
        // rect is local, so it is shifted by the element's minimum corner: local (0,0)-(10,10) on
        // bounds starting at (40,20) queues (40,20)-(50,30).
        list->addRect(rect.translated(b.min.x, b.min.y));
    }
}

// The four coordinates are stored and loaded as atomics under a sequence
// count (even: stable): the layout thread keeps reading `bounds` plainly,
// other threads go through here.
namespace {

int32_t loadCoordinate(const int32_t& c) noexcept {
    // The atomic view lets other threads read the coordinates without a data race, while the
    // layout thread still reads bounds as plain fields.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(c)).load(std::memory_order_relaxed);
}

void storeCoordinate(int32_t& c, int32_t v) noexcept {
    std::atomic_ref<int32_t>(c).store(v, std::memory_order_relaxed);
}

}  // namespace

Box UIElement::boundsFromAnyThread() const noexcept {
    for (;;) {
        // An odd count means setBounds is between its stores, so the reader spins. Otherwise it
        // reads and keeps the box only if the count has not moved: reading at 4 and finding 6
        // afterwards means a whole store happened, so it reads again.
        const uint32_t before = _boundsSequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            const Box b(loadCoordinate(bounds.min.x), loadCoordinate(bounds.min.y), loadCoordinate(bounds.max.x),
                        loadCoordinate(bounds.max.y));
            std::atomic_thread_fence(std::memory_order_acquire);
            if (_boundsSequence.load(std::memory_order_relaxed) == before) return b;
        }
#if defined(__x86_64__) || defined(__i386__)
        // A spin hint for the processor while the writer finishes.
        __builtin_ia32_pause();
#endif
    }
}

bool UIElement::contains(int32_t x, int32_t y) {
    // Half-open and local: an element 10 pixels wide contains x from 0 to 9.
    return x >= 0 && y >= 0 && x < bounds.width() && y < bounds.height();
}

// ---------------------------------------------------------------------------
// Tree
// ---------------------------------------------------------------------------

void UIElement::setBounds(Box b) noexcept {
    if (b == bounds) return;
    // The old area is queued before the store, and the new one after it, so both the place the
    // element leaves and the place it moves to are redrawn.
    setDirtyWhole();
    const uint32_t sequence = _boundsSequence.load(std::memory_order_relaxed);
    _boundsSequence.store(sequence + 1, std::memory_order_relaxed);
    // Orders the odd count before the coordinate stores, so a reader that sees any new coordinate
    // also sees the count changed.
    std::atomic_thread_fence(std::memory_order_release);
    storeCoordinate(bounds.min.x, b.min.x);
    storeCoordinate(bounds.min.y, b.min.y);
    storeCoordinate(bounds.max.x, b.max.x);
    storeCoordinate(bounds.max.y, b.max.y);
    // The count becomes even again only after all four stores, so readers accept the box only when
    // it is whole.
    _boundsSequence.store(sequence + 2, std::memory_order_release);
    setDirtyWhole();
    reflow();
}

void UIElement::startListeningTree() noexcept {
    startListening();
    for (UIElement* child : children) child->startListeningTree();
}

void UIElement::stopListeningTree() noexcept {
    stopListening();
    for (UIElement* child : children) child->stopListeningTree();
}

void UIElement::appendChild(UIElement* child) noexcept {
    child->parent = this;
    children.append(child);
    // The child takes its tree visibility from this element; if that changes it, the child's
    // subtree is updated and queued as well.
    child->recomputeVisibilityStatus(visibleInTree);
}

void UIElement::setVisibility(bool v) noexcept {
    visible = v;
    // The root, with no parent, counts as having a visible parent.
    recomputeVisibilityStatus(parent ? parent->visibleInTree : true);
}

void UIElement::recomputeVisibilityStatus(bool parentVisibleInTree) noexcept {
    const bool now = visible && parentVisibleInTree;
    // When the result is unchanged, nothing is queued and the children are not visited.
    if (now == visibleInTree) return;
    visibleInTree = now;
    setDirtyWhole();
    for (UIElement* child : children) child->recomputeVisibilityStatus(now);
}

UIElement* UIElement::getElementById(const char* wanted) noexcept {
    // The comparison is bounded by the id buffer; the search is pre-order, so the first match
    // found depth first wins.
    if (strncmp(id, wanted, sizeof(id)) == 0) return this;
    for (UIElement* child : children)
        if (UIElement* found = child->getElementById(wanted)) return found;
    return nullptr;
}

void UIElement::setId(const char* newId) noexcept {
    // Longer ids are truncated to 63 characters, and the buffer always ends with a terminator.
    strncpy(id, newId, sizeof(id) - 1);
    id[sizeof(id) - 1] = 0;
}

void UIElement::recomputeZOrderedChildren() noexcept {
    zOrderedChildren.clear();
    // Filled in reverse so the sort, which keeps equal elements in order, puts the last appended
    // child first among equal zOrder: children A(0), B(1), C(0) become C, B, A and then sort to B,
    // C, A.
    for (size_t i = children.length(); i > 0; --i) zOrderedChildren.append(children[i - 1]);
    // Highest zOrder first; equal zOrder keeps reverse appending order.
    timSort(zOrderedChildren.ptr(), zOrderedChildren.length(), context->sortBuffer,
            [](UIElement* a, UIElement* b) { return a->zOrder > b->zOrder ? -1 : (a->zOrder < b->zOrder ? 1 : 0); });
}

void UIElement::animate(double dt, double time) {
    // Hidden elements are visited too, because visibility does not stop animation.
    if (flags & animated) onAnimate(dt, time);
    for (UIElement* child : children) child->animate(dt, time);
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

namespace {

// Hover moves to e (exit of the old one first).
void hoverTo(UIContext* ctx, UIElement* e) {
    if (ctx->hovered == e) return;
    if (UIElement* old = ctx->hovered) old->onMouseExit();
    ctx->hovered = e;
    // The enter hook runs after hovered already points at e.
    e->onMouseEnter();
}

// Focus moves to e (exit of the old one first).
void focusTo(UIContext* ctx, UIElement* e) {
    if (ctx->focused == e) return;
    UIElement* old = ctx->focused;
    // The focus moves before the old element's exit hook runs, so that hook already sees the new
    // focused element.
    ctx->focused = e;
    if (old) old->onFocusExit();
    e->onFocusEnter();
}

}  // namespace

bool UIElement::mouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick, MouseState mstate) {
    recomputeZOrderedChildren();
    // The children may dispatch recursively and rebuild their own lists,
    // never this one, so walking it by index is safe.
    const size_t n = zOrderedChildren.length();
    size_t i = 0;
    // First run: children whose zOrder is at least this element's. With own zOrder 0 and children
    // at 1, 0, -1, the first two are tried here and the child at -1 only after this element's own
    // hook; i carries over between the runs.
    for (; i < n && zOrderedChildren[i]->zOrder >= zOrder; ++i)
        if (zOrderedChildren[i]->mouseClick(x, y, button, isDoubleClick, mstate)) return true;

    const int32_t lx = x - bounds.min.x, ly = y - bounds.min.y;
    if (visibleInTree && contains(lx, ly)) {
        switch (onMouseClick(lx, ly, button, isDoubleClick, mstate)) {
            case Click::notConsumed: return false;
            case Click::consumedKeepFocus: return true;
            case Click::beginDrag:
                // A drag already running elsewhere is stopped before this one starts, so only one
                // element is ever dragged.
                if (UIElement* old = context->dragged) {
                    context->dragged = nullptr;
                    old->onStopDrag();
                }
                // The dragged element also becomes hovered, so the cursor and hover hooks follow
                // it during the drag.
                hoverTo(context, this);
                context->dragged = this;
                onBeginDrag();
                // A drag also moves focus, through the consumed case.
                [[fallthrough]];
            case Click::consumed: focusTo(context, this); return true;
        }
    }
    for (; i < n; ++i)
        if (zOrderedChildren[i]->mouseClick(x, y, button, isDoubleClick, mstate)) return true;
    return false;
}

bool UIElement::mouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate,
                          bool alreadyFoundMouseOver) {
    recomputeZOrderedChildren();
    bool found = alreadyFoundMouseOver;
    const size_t n = zOrderedChildren.length();
    size_t i = 0;
    for (; i < n && zOrderedChildren[i]->zOrder >= zOrder; ++i)
        found = zOrderedChildren[i]->mouseMove(x, y, dx, dy, mstate, found) || found;

    const int32_t lx = x - bounds.min.x, ly = y - bounds.min.y;
    // The dragged element gets drag motion wherever the pointer is, even outside its bounds or
    // when hidden.
    if (context->dragged == this) onMouseDrag(lx, ly, dx, dy, mstate);
    // Hover is frozen while any drag runs.
    if (visibleInTree && context->dragged == nullptr && !found && contains(lx, ly)) {
        hoverTo(context, this);
        onMouseMove(lx, ly, dx, dy, mstate);
        found = true;
    }
    for (; i < n; ++i) found = zOrderedChildren[i]->mouseMove(x, y, dx, dy, mstate, found) || found;
    return found;
}

bool UIElement::mouseWheel(int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY, MouseState mstate) {
    recomputeZOrderedChildren();
    const size_t n = zOrderedChildren.length();
    size_t i = 0;
    for (; i < n && zOrderedChildren[i]->zOrder >= zOrder; ++i)
        if (zOrderedChildren[i]->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate)) return true;
    const int32_t lx = x - bounds.min.x, ly = y - bounds.min.y;
    // Same order as clicks, but a wheel event never changes focus or drag.
    if (visibleInTree && contains(lx, ly) && onMouseWheel(lx, ly, wheelDeltaX, wheelDeltaY, mstate)) return true;
    for (; i < n; ++i)
        if (zOrderedChildren[i]->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate)) return true;
    return false;
}

bool UIElement::keyDown(Key key) {
    // Keys go to the element before its children, in child order and not z order, with no
    // visibility check.
    if (onKeyDown(key)) return true;
    for (UIElement* child : children)
        if (child->keyDown(key)) return true;
    return false;
}

bool UIElement::keyUp(Key key) {
    if (onKeyUp(key)) return true;
    for (UIElement* child : children)
        if (child->keyUp(key)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Input entry from the window
// ---------------------------------------------------------------------------

bool dispatchMousePress(UIElement* root, int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                        MouseState mstate) {
    if (root->mouseClick(x, y, button, isDoubleClick, mstate)) return true;
    UIContext* ctx = root->context;
    if (UIElement* old = ctx->focused) {
        // Nothing took the press, so the focus is cleared before the old element's exit hook runs,
        // as in looseFocus.
        ctx->focused = nullptr;
        old->onFocusExit();
    }
    return false;
}

bool dispatchMouseRelease(UIElement* root, int32_t x, int32_t y, MouseState mstate) {
    UIContext* ctx = root->context;
    // A release with no drag running is reported as handled and changes nothing.
    if (ctx->dragged == nullptr) return true;
    dispatchStopDrag(ctx);
    // A zero-motion move re-evaluates the hover now that the drag no longer freezes it; if no
    // element lies under the pointer, the hover ends.
    if (!root->mouseMove(x, y, 0, 0, mstate, false)) {
        if (UIElement* old = ctx->hovered) {
            ctx->hovered = nullptr;
            old->onMouseExit();
        }
    }
    return true;
}

bool dispatchMouseWheel(UIElement* root, int32_t x, int32_t y, int32_t wheelDeltaX, int32_t wheelDeltaY,
                        MouseState mstate) {
    if (UIElement* d = root->context->dragged) {
        // The dragged element gets the wheel first, in its own local coordinates, even when the
        // pointer is outside it.
        if (d->onMouseWheel(x - d->bounds.min.x, y - d->bounds.min.y, wheelDeltaX, wheelDeltaY, mstate)) return true;
    }
    return root->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate);
}

void dispatchMouseMove(UIElement* root, int32_t x, int32_t y, int32_t dx, int32_t dy, MouseState mstate) {
    root->mouseMove(x, y, dx, dy, mstate, false);
}

bool dispatchKeyDown(UIElement* root, Key key) {
    if (UIElement* f = root->context->focused)
        if (f->onKeyDown(key)) return true;
    return root->keyDown(key);
}

bool dispatchKeyUp(UIElement* root, Key key) {
    if (UIElement* f = root->context->focused)
        if (f->onKeyUp(key)) return true;
    return root->keyUp(key);
}

void dispatchMouseExitedWindow(UIContext* ctx) {
    // While a drag runs, the hover stays with the dragged element even outside the window.
    if (ctx->dragged != nullptr) return;
    if (UIElement* old = ctx->hovered) {
        ctx->hovered = nullptr;
        old->onMouseExit();
    }
}

void dispatchStopDrag(UIContext* ctx) {
    if (UIElement* d = ctx->dragged) {
        ctx->dragged = nullptr;
        d->onStopDrag();
    }
}

MouseCursor currentMouseCursor(UIContext* ctx) {
    // A drag takes precedence over the hover.
    if (ctx->dragged) return ctx->dragged->cursorWhenDragged();
    if (ctx->hovered) return ctx->hovered->cursorWhenMouseOver();
    return MouseCursor::arrow;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void UIElement::getDrawLists(Vec<UIElement*>& rawList, Vec<UIElement*>& pbrList) noexcept {
    // A hidden element's whole subtree is skipped; an element with both draw flags lands in both
    // lists.
    if (!visibleInTree) return;
    if (flags & drawsRaw) rawList.append(this);
    if (flags & drawsPBR) pbrList.append(this);
    for (UIElement* child : children) child->getDrawLists(rawList, pbrList);
}

Box UIElement::prepareLocalRects(int32_t mapWidth, int32_t mapHeight, const Box* areas, size_t count) noexcept {
    Box clip;
    // When the bounds cover no pixels, or the map has no size, clip stays empty and the element
    // draws nothing.
    if (coversPixels(bounds))
        clip = (mapWidth > 0 && mapHeight > 0) ? bounds.intersection(Box(0, 0, mapWidth, mapHeight)) : Box();
    // A box without pixels (empty, inverted, or outside the map) draws nothing.
    if (!coversPixels(clip)) return Box();
    localRects.clear();
    for (size_t i = 0; i < count; ++i) {
        const Box r = areas[i].intersection(clip);
        // Areas are clipped and then shifted to the clip's corner: bounds (100,50)-(200,150) on a
        // 160x120 map clip to (100,50)-(160,120), and an area (90,40)-(120,60) becomes local
        // (0,0)-(20,10).
        if (coversPixels(r)) localRects.append(r.translated(-clip.min.x, -clip.min.y));
    }
    return clip;
}

void UIElement::renderRaw(ImageRef<RGBA> rawMap, const Box* areas, size_t count) {
    const Box clip = prepareLocalRects(rawMap.width, rawMap.height, areas, count);
    if (!coversPixels(clip) || localRects.isEmpty()) return;
    // The cropped view starts at the clip's corner, which matches the coordinates of localRects.
    onDrawRaw(rawMap.crop(clip), localRects.ptr(), localRects.length());
}

void UIElement::renderPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                          const Box* areas, size_t count) {
    const Box clip = prepareLocalRects(diffuseMap.width, diffuseMap.height, areas, count);
    if (!coversPixels(clip) || localRects.isEmpty()) return;
    onDrawPBR(diffuseMap.crop(clip), depthMap.crop(clip), materialMap.crop(clip), localRects.ptr(),
              localRects.length());
}

void UIElement::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                          const Box* dirtyRects, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Box& r = dirtyRects[i];
        for (int32_t y = r.min.y; y < r.max.y; ++y) {
            RGBA* diffuse = diffuseMap.row(y);
            L16* depth = depthMap.row(y);
            RGBA* material = materialMap.row(y);
            for (int32_t x = r.min.x; x < r.max.x; ++x) {
                // Squares alternate every 8 pixels, counted from the clip's corner, because x and
                // y are local to the view.
                const uint8_t v = ((x ^ y) & 8) ? 100 : 150;
                diffuse[x] = RGBA{v, v, v, 0};
                depth[x] = L16{15000};
                material[x] = RGBA{0x80, 0x19, 0x80, 0xFF};
            }
        }
    }
}

void UIElement::releaseCachesInTree() noexcept {
    // Pre-order: the element frees its caches before its children do.
    releaseCaches();
    for (UIElement* child : children) child->releaseCachesInTree();
}

}  // namespace brumo
