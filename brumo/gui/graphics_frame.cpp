// GUIGraphics: the frame phases, from dirty rectangles to the window buffer.
#include <cstring>
#include <utility>

#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/core/timsort.h"
#include "brumo/gui/graphics.h"

namespace brumo {

namespace {

constexpr int32_t tileSize = 64;

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// Blocks to zero after a resize, zeroed in pieces on the pool: the first
// write to new memory is most of what a resize costs, and it spreads.
struct ClearList {
    static constexpr int32_t maxBlocks = 16;
    static constexpr size_t pieceBytes = size_t(1) << 20;
    uint8_t* start[maxBlocks];
    size_t bytes[maxBlocks];
    int32_t count = 0;

    void add(void* p, size_t n) noexcept {
        if (p == nullptr || n == 0) return;
        if (count == maxBlocks) {  // not expected; clear it here
            memset(p, 0, n);
            return;
        }
        start[count] = static_cast<uint8_t*>(p);
        bytes[count] = n;
        ++count;
    }
    template <class P>
    void add(OwnedImage<P>& image) noexcept {
        add(image.allocation, image.laidOutBytes());
    }
    // Only a block from the C heap: a fresh system block is zero already.
    template <class P>
    void addIfHeap(OwnedImage<P>& image) noexcept {
        if (!image.systemBlock) add(image);
    }

    void clear(ThreadPool* pool) noexcept {
        size_t pieces = 0;
        for (int32_t b = 0; b < count; ++b) pieces += (bytes[b] + pieceBytes - 1) / pieceBytes;
        auto piece = [&](int32_t index, int32_t) {
            size_t i = size_t(index);
            for (int32_t b = 0; b < count; ++b) {
                const size_t n = (bytes[b] + pieceBytes - 1) / pieceBytes;
                if (i < n) {
                    const size_t offset = i * pieceBytes;
                    const size_t len = bytes[b] - offset < pieceBytes ? bytes[b] - offset : pieceBytes;
                    memset(start[b] + offset, 0, len);
                    return;
                }
                i -= n;
            }
        };
        if (pool != nullptr && pieces > 1 && pieces <= size_t(INT32_MAX)) {
            pool->parallelFor(int32_t(pieces), piece);
        } else {
            for (size_t i = 0; i < pieces && i <= size_t(INT32_MAX); ++i) piece(int32_t(i), 0);
        }
        count = 0;
    }
};

}  // namespace

void GUIGraphics::makeDisjoint(Vec<Box>& boxes) noexcept {
    rectScratch.clear();
    removeOverlappingAreas(boxes, rectScratch);
    boxes.clear();
    boxes.append(rectScratch.ptr(), rectScratch.length());
}

// ---------------------------------------------------------------------------
// Dirty areas (timer thread, dirty mutex)
// ---------------------------------------------------------------------------

void GUIGraphics::recomputeDirtyAreas() noexcept {
    uiContext->rawDirtyList.pullAllRectangles(pulledRaw);
    uiContext->pbrDirtyList.pullAllRectangles(pulledPBR);
    recomputePurelyDerivedRectangles();
}

void GUIGraphics::recomputePurelyDerivedRectangles() noexcept {
    const Box ui(0, 0, uiWidth, uiHeight);
    for (Box& r : pulledRaw) r = r.intersection(ui);
    for (Box& r : pulledPBR) r = r.intersection(ui);
    makeDisjoint(pulledRaw);
    makeDisjoint(pulledPBR);

    const int32_t m = updateMargin;
    grownPBR.clear();
    for (const Box& r : pulledPBR) {
        grownPBR.append(Box(clampTo(r.min.x - m, 0, uiWidth), clampTo(r.min.y - m, 0, uiHeight),
                            clampTo(r.max.x + m, 0, uiWidth), clampTo(r.max.y + m, 0, uiHeight)));
    }
    compositeAreas.clear();
    removeOverlappingAreas(grownPBR, compositeAreas);

    redrawUnion.clear();
    redrawUnion.append(grownPBR.ptr(), grownPBR.length());
    redrawUnion.append(pulledRaw.ptr(), pulledRaw.length());
    rawRedrawAreas.clear();
    removeOverlappingAreas(redrawUnion, rawRedrawAreas);

    displayUnion.clear();
    for (const Box& r : redrawUnion) {
        Box d = r.translated(uiArea.min.x, uiArea.min.y);
        if (coversPixels(d)) d = d.intersection(uiArea);
        displayUnion.append(d);
    }
    if (wholeWindowDirty) clearWindowBuffer = true;
    displayAreas.clear();
    rectScratch.clear();
    rectScratch.append(displayUnion.ptr(), displayUnion.length());
    removeOverlappingAreas(rectScratch, displayAreas);
}

Box GUIGraphics::getDirtyRectangle() noexcept {
    Box b;
    for (const Box& r : displayUnion)
        if (coversPixels(r)) b = b.expand(r);
    if (wholeWindowDirty) {
        const Box whole(0, 0, windowWidth, windowHeight);
        if (!coversPixels(b)) return whole;
        if (windowWidth != 0 && windowHeight != 0) return b.expand(whole);
    }
    return b;
}

// ---------------------------------------------------------------------------
// Resizing (event thread, event and dirty mutexes)
// ---------------------------------------------------------------------------

namespace {

// The maps, images and window buffer of one size, made before anything of
// the editor changes, so that a resize that cannot have them all changes
// nothing.
struct FrameBuffers {
    Mipmap<RGBA>* diffuse = nullptr;
    Mipmap<L16>* depth = nullptr;
    Mipmap<RGBA>* material = nullptr;
    OwnedImage<RGBA>* composited = nullptr;
    OwnedImage<RGBA>* raw = nullptr;
    uint8_t* window = nullptr;

    void free() noexcept {
        destroyAndFree(diffuse);
        destroyAndFree(depth);
        destroyAndFree(material);
        destroyAndFree(composited);
        destroyAndFree(raw);
        systemBlockFree(window);
        *this = FrameBuffers();
    }

    // Maps and images for a UI of w x h; false when a block cannot be had.
    bool makeMaps(int32_t w, int32_t h) noexcept {
        diffuse = mallocNew<Mipmap<RGBA>>();
        depth = mallocNew<Mipmap<L16>>();
        material = mallocNew<Mipmap<RGBA>>();
        composited = mallocNew<OwnedImage<RGBA>>();
        raw = mallocNew<OwnedImage<RGBA>>();
        if (!diffuse->trySize(5, w, h) || !depth->trySize(4, w, h) || !material->trySize(0, w, h)) return false;
        // The depth map's level 0 has a margin: 1 pixel, 2 on the right.
        if (depth->numLevels() > 0 && !depth->level(0).trySizeUncleared(w, h, 1, 2, 1)) return false;
        return composited->trySizeUncleared(w, h, 0, 0, 16) && raw->trySizeUncleared(w, h, 0, 3, 16);
    }
};

}  // namespace

ImageRef<RGBA> GUIGraphics::doResize(int32_t width, int32_t height) noexcept {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    int32_t u = width, v = height;
    sizeConstraints.getMaxSmallerValidSize(&u, &v);

    // Everything this size needs comes first; without it the editor keeps
    // its size and goes on drawing with what it has.
    ensureThreadPool();
    acquireArtwork();
    FrameBuffers made;
    const bool mapsChange = u != _mapsWidth || v != _mapsHeight;
    const bool bufferChanges = width != _bufferWidth || height != _bufferHeight;
    if (mapsChange && !made.makeMaps(u, v)) {
        made.free();
        windowTold(width, height, false);
        return windowBuffer();
    }
    if (bufferChanges) {
        // One spare row, as the window's image transfer may read a little
        // past the last pixel. A fresh system block reads as zeros, so no
        // margin or padding is ever read uninitialised.
        const size_t bytes = (size_t(height) + 1) * size_t(width) * 4;
        made.window = static_cast<uint8_t*>(systemBlockAllocate(bytes));
        if (made.window == nullptr) {
            made.free();
            windowTold(width, height, false);
            return windowBuffer();
        }
    }

    bool windowChanged = width != windowWidth || height != windowHeight;
    windowWidth = width;
    windowHeight = height;
    windowTold(width, height, true);  // the host is told the window's size from here on
    bool uiChanged = u != uiWidth || v != uiHeight;
    uiWidth = u;
    uiHeight = v;
    if (firstResize) {
        firstResize = false;
        windowChanged = uiChanged = true;
    }

    if (windowChanged) {
        const int32_t extentX = width >= uiWidth ? uiWidth : width;
        const int32_t extentY = height >= uiHeight ? uiHeight : height;
        const int32_t offsetX = width >= uiWidth ? (width - uiWidth) / 2 : 0;
        const int32_t offsetY = height >= uiHeight ? (height - uiHeight) / 2 : 0;
        uiArea = Box(offsetX, offsetY, offsetX + extentX, offsetY + extentY);
        wholeWindowDirty = true;
        if (uiChanged) pulledPBR.append(Box(0, 0, extentX, extentY));
        recomputePurelyDerivedRectangles();
    }

    const Box full(0, 0, uiWidth, uiHeight);
    if (!(bounds == full)) setBounds(full);

    if (compositor == nullptr) {
        CompositorCreationContext cc;
        cc.threadPool = threadPool;
        compositor = buildCompositor(&cc);
    }
    if (compositor) compositor->resizeBuffers(uiWidth, uiHeight, tileSize, tileSize);

    ClearList blocks;
    if (mapsChange) {
        // The new maps take the place of the old ones, which go back to
        // the system. Fresh system blocks read as zeros already; the small
        // levels from the C heap are cleared (on the workers).
        std::swap(diffuseMipmap, made.diffuse);
        std::swap(depthMipmap, made.depth);
        std::swap(materialMipmap, made.material);
        std::swap(compositedImage, made.composited);
        std::swap(rawLayerImage, made.raw);
        for (int32_t k = 0; k < diffuseMipmap->numLevels(); ++k) blocks.addIfHeap(diffuseMipmap->level(k));
        for (int32_t k = 0; k < depthMipmap->numLevels(); ++k) blocks.addIfHeap(depthMipmap->level(k));
        for (int32_t k = 0; k < materialMipmap->numLevels(); ++k) blocks.addIfHeap(materialMipmap->level(k));
        blocks.addIfHeap(*compositedImage);
        blocks.addIfHeap(*rawLayerImage);
        _mapsWidth = uiWidth;
        _mapsHeight = uiHeight;
    }
    if (bufferChanges) {
        std::swap(windowPixels, made.window);
        _bufferWidth = windowWidth;
        _bufferHeight = windowHeight;
    }
    made.free();  // what the new buffers replaced
    blocks.clear(threadPool);
    return windowBuffer();
}

ImageRef<RGBA> GUIGraphics::windowBuffer() const noexcept {
    ImageRef<RGBA> r;
    r.width = windowWidth;
    r.height = windowHeight;
    r.pitch = int64_t(windowWidth) * 4;
    r.pixels = reinterpret_cast<RGBA*>(windowPixels);
    return r;
}

// ---------------------------------------------------------------------------
// Drawing (event thread; batches and tiles on the pool)
// ---------------------------------------------------------------------------

void GUIGraphics::doDraw(WindowPixelFormat format) noexcept {
    // Nothing to draw into before the first resize or after closing.
    if (windowPixels == nullptr || rawLayerImage->data == nullptr) return;
    recomputeDrawLists();
    redrawElementsPBR();
    regenerateMipmaps();
    compositeGUI(compositedImage->toRef());
    copyCompositedToRawLayer();
    redrawElementsRaw();
    reorderComponents(format);
    uint8_t expected = 1;
    if (screenshotRequested.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
        ImageRef<RGBA> diffuse, material;
        ImageRef<L16> depth;
        if (diffuseMipmap->numLevels() > 0) diffuse = diffuseMipmap->level(0).toRef();
        if (depthMipmap->numLevels() > 0) depth = depthMipmap->level(0).toRef();
        if (materialMipmap->numLevels() > 0) material = materialMipmap->level(0).toRef();
        onScreenshot(rawLayerImage->toRef(), format, diffuse, depth, material);
    }
    resizeContent(format);
    // Only what this frame drew is forgotten: areas queued meanwhile wait in
    // the context's lists for the next pull.
    pulledPBR.clear();
    pulledRaw.clear();
}

void GUIGraphics::recomputeDrawLists() noexcept {
    rawDrawList.clear();
    pbrDrawList.clear();
    getDrawLists(rawDrawList, pbrDrawList);
    auto byZ = [](UIElement* a, UIElement* b) { return a->zOrder < b->zOrder ? -1 : (a->zOrder > b->zOrder ? 1 : 0); };
    timSort(rawDrawList.ptr(), rawDrawList.length(), drawListSortBuffer, byZ);
    timSort(pbrDrawList.ptr(), pbrDrawList.length(), drawListSortBuffer, byZ);
}

size_t GUIGraphics::batchSize(const Vec<UIElement*>& list, size_t i, uint32_t aloneFlag) noexcept {
    const size_t n = list.length();
    size_t c = 1;
    if (list[i]->flags & aloneFlag) return c;
    while (i + c < n) {
        const UIElement* next = list[i + c];
        if (next->flags & aloneFlag) break;
        bool overlaps = false;
        for (size_t k = i; k < i + c && !overlaps; ++k)
            overlaps = coversPixels(next->bounds) && next->bounds.intersects(list[k]->bounds);
        if (overlaps) break;
        ++c;
    }
    return c;
}

// Pixels of the areas that an element's bounds (clipped to the map) cover:
// 0 when renderRaw / renderPBR would draw nothing.
int64_t GUIGraphics::drawnPixels(const UIElement& e, int32_t mapWidth, int32_t mapHeight, const Box* areas,
                                 size_t count) noexcept {
    if (!coversPixels(e.bounds) || mapWidth <= 0 || mapHeight <= 0) return 0;
    const Box clip = e.bounds.intersection(Box(0, 0, mapWidth, mapHeight));
    if (!coversPixels(clip)) return 0;
    int64_t pixels = 0;
    for (size_t i = 0; i < count; ++i) {
        const Box r = areas[i].intersection(clip);
        if (coversPixels(r)) pixels += int64_t(r.width()) * int64_t(r.height());
    }
    return pixels;
}

void GUIGraphics::redrawBatches(Vec<UIElement*>& list, uint32_t aloneFlag, bool pbr) noexcept {
    const ImageRef<RGBA> raw = rawLayerImage->toRef();
    const ImageRef<RGBA> diffuse = pbr ? diffuseMipmap->level(0).toRef() : ImageRef<RGBA>();
    const ImageRef<L16> depth = pbr ? depthMipmap->level(0).toRef() : ImageRef<L16>();
    const ImageRef<RGBA> material = pbr ? materialMipmap->level(0).toRef() : ImageRef<RGBA>();
    const Box* areas = pbr ? pulledPBR.ptr() : rawRedrawAreas.ptr();
    const size_t count = pbr ? pulledPBR.length() : rawRedrawAreas.length();
    const int32_t mapWidth = pbr ? diffuse.width : raw.width;
    const int32_t mapHeight = pbr ? diffuse.height : raw.height;

    // Only the elements that draw in the areas take part: an element the
    // areas miss draws nothing, so leaving it out changes no pixel, and the
    // batches of the rest still keep the z order.
    touchedElements.clear();
    int64_t pixels = 0;
    for (UIElement* e : list) {
        const int64_t n = drawnPixels(*e, mapWidth, mapHeight, areas, count);
        if (n == 0) continue;
        touchedElements.append(e);
        pixels += n;
    }
    auto render = [&](UIElement* e) {
        if (pbr)
            e->renderPBR(diffuse, depth, material, areas, count);
        else
            e->renderRaw(raw, areas, count);
    };
    // A few small areas (meters moving) cost less than waking the workers:
    // this thread draws them itself, in z order.
    if (pixels <= inlineDrawPixels) {
        for (UIElement* e : touchedElements) render(e);
        return;
    }
    const size_t n = touchedElements.length();
    size_t i = 0;
    while (i < n) {
        const size_t c = batchSize(touchedElements, i, aloneFlag);
        UIElement** batch = touchedElements.ptr() + i;
        threadPool->parallelFor(int32_t(c), [&](int32_t k, int32_t) { render(batch[k]); });
        i += c;
    }
}

void GUIGraphics::redrawElementsPBR() noexcept {
    if (pulledPBR.isEmpty() || diffuseMipmap->numLevels() == 0) return;
    // Start the areas from the maps' blank state, as a first frame does:
    // where an element moved away and nothing else draws, its old pixels
    // must not stay in the maps.
    const ImageRef<RGBA> diffuse = diffuseMipmap->level(0).toRef();
    const ImageRef<L16> depth = depthMipmap->level(0).toRef();
    const ImageRef<RGBA> material = materialMipmap->level(0).toRef();
    for (const Box& r : pulledPBR) {
        for (int32_t y = r.min.y; y < r.max.y; ++y) {
            memset(static_cast<void*>(diffuse.row(y) + r.min.x), 0, size_t(r.width()) * sizeof(RGBA));
            memset(static_cast<void*>(depth.row(y) + r.min.x), 0, size_t(r.width()) * sizeof(L16));
            memset(static_cast<void*>(material.row(y) + r.min.x), 0, size_t(r.width()) * sizeof(RGBA));
        }
    }
    redrawBatches(pbrDrawList, drawAlonePBR, true);
}

void GUIGraphics::redrawElementsRaw() noexcept {
    if (rawRedrawAreas.isEmpty() || rawLayerImage->width == 0) return;
    redrawBatches(rawDrawList, drawAloneRaw, false);
}

void GUIGraphics::regenerateMipmaps() noexcept {
    if (pulledPBR.isEmpty()) return;
    diffuseLevelRects.clear();
    diffuseLevelRects.append(pulledPBR.ptr(), pulledPBR.length());
    depthLevelRects.clear();
    depthLevelRects.append(pulledPBR.ptr(), pulledPBR.length());

    using QRGBA = Mipmap<RGBA>::Quality;
    for (int32_t k = 1; k < diffuseMipmap->numLevels(); ++k) {
        const QRGBA q = k == 1 ? QRGBA::boxAlphaCovIntoPremul : QRGBA::cubic;
        const OwnedImage<RGBA>& below = diffuseMipmap->level(k - 1);
        for (Box& r : diffuseLevelRects) {
            r = Mipmap<RGBA>::impactOnNextLevel(q, r, below.width, below.height);
            diffuseMipmap->generateLevel(k, q, r);
        }
    }

    using QL16 = Mipmap<L16>::Quality;
    if (depthMipmap->numLevels() > 0)
        for (const Box& r : depthLevelRects) depthMipmap->level(0).replicateBordersTouching(r);
    for (int32_t k = 1; k < depthMipmap->numLevels(); ++k) {
        const QL16 q = k <= 2 ? QL16::box : QL16::cubic;
        const OwnedImage<L16>& below = depthMipmap->level(k - 1);
        for (Box& r : depthLevelRects) {
            r = Mipmap<L16>::impactOnNextLevel(q, r, below.width, below.height);
            depthMipmap->generateLevel(k, q, r);
        }
    }
}

void GUIGraphics::compositeGUI(ImageRef<RGBA> output) noexcept {
    compositeTiles.clear();
    tileAreas(compositeAreas.ptr(), compositeAreas.length(), tileSize, tileSize, compositeTiles);
    if (compositor == nullptr || compositeTiles.isEmpty()) return;
    compositor->compositeTile(output, compositeTiles.ptr(), compositeTiles.length(), diffuseMipmap, materialMipmap,
                              depthMipmap, profiler());
}

void GUIGraphics::copyCompositedToRawLayer() noexcept {
    const ImageRef<RGBA> src = compositedImage->toRef();
    const ImageRef<RGBA> dst = rawLayerImage->toRef();
    for (const Box& r : rawRedrawAreas)
        for (int32_t y = r.min.y; y < r.max.y; ++y)
            memcpy(dst.row(y) + r.min.x, src.row(y) + r.min.x, size_t(r.width()) * sizeof(RGBA));
}

void GUIGraphics::reorderComponents(WindowPixelFormat format) noexcept {
    const ImageRef<RGBA> img = rawLayerImage->toRef();
    for (const Box& r : rawRedrawAreas) {
        for (int32_t y = r.min.y; y < r.max.y; ++y) {
            RGBA* p = img.row(y);
            for (int32_t x = r.min.x; x < r.max.x; ++x) {
                const RGBA c = p[x];
                switch (format) {
                    case WindowPixelFormat::BGRA8: p[x] = RGBA{c.b, c.g, c.r, 255}; break;
                    case WindowPixelFormat::ARGB8: p[x] = RGBA{255, c.r, c.g, c.b}; break;
                    case WindowPixelFormat::RGBA8: p[x].a = 255; break;
                }
            }
        }
    }
}

void GUIGraphics::resizeContent(WindowPixelFormat format) noexcept {
    const ImageRef<RGBA> win = windowBuffer();
    const ImageRef<RGBA> src = rawLayerImage->toRef();
    auto copy = [&](const Box& d) {
        for (int32_t y = d.min.y; y < d.max.y; ++y)
            memcpy(win.row(y) + d.min.x, src.row(y - uiArea.min.y) + (d.min.x - uiArea.min.x),
                   size_t(d.width()) * sizeof(RGBA));
    };
    if (clearWindowBuffer) {
        const RGBA black = format == WindowPixelFormat::ARGB8 ? RGBA{255, 0, 0, 0} : RGBA{0, 0, 0, 255};
        for (int32_t y = 0; y < win.height; ++y) {
            RGBA* row = win.row(y);
            for (int32_t x = 0; x < win.width; ++x) row[x] = black;
        }
        clearWindowBuffer = false;
        wholeWindowDirty = false;
        if (coversPixels(uiArea)) copy(uiArea);
        return;
    }
    for (const Box& d : displayAreas)
        if (coversPixels(d)) copy(d);
}

}  // namespace brumo
