// Buffered elements: elements that draw their content once into private
// pictures and blend those onto the layer at every redraw of their area.
//
// A subclass of `UIBufferedElementRaw` draws into a colour buffer and an
// opacity buffer of its own size (`onDrawBufferedRaw`), only when it queued a
// redraw of itself (any setDirty / setDirtyWhole, a move, a visibility
// change), at the first draw and after a size change. Every other redraw of
// its area, caused by a neighbour, only blends the buffers: per pixel with
// opacity a > 0, d = ((s x a + d x (255 - a)) x 32897) >> 23 on all four
// channels (straight colour); pixels with opacity 0 are left alone.
// Before each redraw both buffers are cleared (opacity 0, colour opaque
// black) unless the subclass called `doNotClearBuffers`; a size change
// always starts from cleared buffers.
//
// `UIBufferedElementPBR` is the same for the PBR layer, with diffuse, depth
// and material buffers and an opacity buffer for each; depth blends in 16
// bits with weight opacity x 257.
//
// Threads: setDirty / setDirtyWhole from any thread (the audio thread
// through parameter listeners); they only raise the atomic redraw flag and
// queue the area. onDrawRaw / onDrawPBR, and so the subclass's buffered draw,
// run on a pool worker during the frame. The flag is taken before the
// subclass draws, so a request that arrives while it draws is not lost: it
// causes one more redraw at the next frame.
#pragma once

#include <atomic>
#include <cstddef>

#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/element.h"

namespace brumo {

class UIBufferedElementRaw : public UIElement {
public:
    UIBufferedElementRaw(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags) {}

    // Both buffers keep their content between redraws from now on (a size
    // change still clears them).
    virtual void doNotClearBuffers() { clearBuffersBeforeDraw = false; }
    // Draws the whole element into its buffers, in local coordinates.
    virtual void onDrawBufferedRaw(ImageRef<RGBA> colorBuffer, ImageRef<L8> alphaBuffer) = 0;

    void setDirtyWhole(UILayer layer = UILayer::chosenByFlags) noexcept override;
    void setDirty(Box rect, UILayer layer = UILayer::chosenByFlags) noexcept override;
    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override;
    void releaseCaches() noexcept override;

    OwnedImage<RGBA> colorBuffer;
    OwnedImage<L8> alphaBuffer;
    std::atomic<bool> buffersDirty{false};
    bool clearBuffersBeforeDraw = true;
};

class UIBufferedElementPBR : public UIElement {
public:
    UIBufferedElementPBR(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags) {}

    // Draws the whole element into its six buffers, in local coordinates.
    virtual void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                                   ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                                   ImageRef<L8> materialOpacity) = 0;

    void setDirtyWhole(UILayer layer = UILayer::chosenByFlags) noexcept override;
    void setDirty(Box rect, UILayer layer = UILayer::chosenByFlags) noexcept override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   const Box* dirtyRects, size_t count) override;
    void releaseCaches() noexcept override;

    OwnedImage<RGBA> diffuseBuffer;
    OwnedImage<L16> depthBuffer;
    OwnedImage<RGBA> materialBuffer;
    OwnedImage<L8> diffuseOpacity;
    OwnedImage<L8> depthOpacity;
    OwnedImage<L8> materialOpacity;
    std::atomic<bool> buffersDirty{false};
};

}  // namespace brumo
