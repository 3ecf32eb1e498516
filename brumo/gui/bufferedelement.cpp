/*
 * Both buffered element kinds work the same way. Marking dirty raises an atomic flag alongside the
 * base class's area queue. The draw hook resizes the private buffers to the element's bounds, and
 * redraws them through the subclass only when they were resized or the flag was raised. It then
 * blends them into each dirty box of the layer maps. releaseCaches frees the buffers.
 */
#include "brumo/gui/bufferedelement.h"

#include "brumo/graphics/blend.h"

namespace brumo {

template <class P>
static void fillImage(OwnedImage<P>& image, P value) noexcept {
    for (int32_t y = 0; y < image.height; ++y) {
        P* row = image.toRef().row(y);
        for (int32_t x = 0; x < image.width; ++x) row[x] = value;
    }
}

// ---- Raw ----

void UIBufferedElementRaw::setDirtyWhole(UILayer layer) noexcept {
    UIElement::setDirtyWhole(layer);
    // Release pairs with the acquire-release exchange in onDrawRaw, so the drawing worker sees
    // what was written before the request.
    buffersDirty.store(true, std::memory_order_release);
}

void UIBufferedElementRaw::setDirty(Box rect, UILayer layer) noexcept {
    UIElement::setDirty(rect, layer);
    buffersDirty.store(true, std::memory_order_release);
}

void UIBufferedElementRaw::onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) {
    const int32_t w = bounds.width(), h = bounds.height();
    bool resized = false;
    // Only the colour buffer's size is checked, because both buffers are always resized together.
    if (colorBuffer.data == nullptr || colorBuffer.width != w || colorBuffer.height != h) {
        alphaBuffer.size(w, h);
        colorBuffer.size(w, h);
        resized = true;
    }
    // Taken before the subclass draws: a request made meanwhile stays raised.
    const bool requested = buffersDirty.exchange(false, std::memory_order_acq_rel);
    if (resized || requested) {
        // A size change always clears, so a subclass that keeps its buffers still starts from
        // opacity 0 and opaque black at the new size.
        if (resized || clearBuffersBeforeDraw) {
            fillImage(alphaBuffer, L8{0});
            fillImage(colorBuffer, RGBA{0, 0, 0, 255});
        }
        onDrawBufferedRaw(colorBuffer.toRef(), alphaBuffer.toRef());
    }
    // Blending runs for every dirty box even when nothing was redrawn, because a neighbour's
    // redraw of that area also needs the element's pixels again.
    for (size_t i = 0; i < count; ++i) blendWithOpacity(rawMap, colorBuffer.toRef(), alphaBuffer.toRef(), dirtyRects[i]);
}

void UIBufferedElementRaw::releaseCaches() noexcept {
    colorBuffer.release();
    alphaBuffer.release();
}

// ---- PBR ----

void UIBufferedElementPBR::releaseCaches() noexcept {
    diffuseBuffer.release();
    depthBuffer.release();
    materialBuffer.release();
    diffuseOpacity.release();
    depthOpacity.release();
    materialOpacity.release();
}

void UIBufferedElementPBR::setDirtyWhole(UILayer layer) noexcept {
    UIElement::setDirtyWhole(layer);
    buffersDirty.store(true, std::memory_order_release);
}

void UIBufferedElementPBR::setDirty(Box rect, UILayer layer) noexcept {
    UIElement::setDirty(rect, layer);
    buffersDirty.store(true, std::memory_order_release);
}

void UIBufferedElementPBR::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                                     const Box* dirtyRects, size_t count) {
    const int32_t w = bounds.width(), h = bounds.height();
    bool resized = false;
    if (diffuseBuffer.data == nullptr || diffuseBuffer.width != w || diffuseBuffer.height != h) {
        diffuseBuffer.size(w, h);
        depthBuffer.size(w, h);
        materialBuffer.size(w, h);
        diffuseOpacity.size(w, h);
        depthOpacity.size(w, h);
        materialOpacity.size(w, h);
        resized = true;
    }
    // Unlike the raw kind, the PBR buffers are always refilled with their start values before a
    // redraw; nothing lets a subclass keep them.
    const bool requested = buffersDirty.exchange(false, std::memory_order_acq_rel);
    if (resized || requested) {
        fillImage(diffuseOpacity, L8{0});
        fillImage(depthOpacity, L8{0});
        fillImage(materialOpacity, L8{0});
        fillImage(diffuseBuffer, RGBA{128, 128, 128, 0});
        fillImage(depthBuffer, L16{15000});
        fillImage(materialBuffer, RGBA{128, 255, 128, 255});
        onDrawBufferedPBR(diffuseBuffer.toRef(), depthBuffer.toRef(), materialBuffer.toRef(), diffuseOpacity.toRef(),
                          depthOpacity.toRef(), materialOpacity.toRef());
    }
    // Each dirty box is blended into all three maps, each map with its own opacity buffer, so
    // depth can be covered without colour or the other way round.
    for (size_t i = 0; i < count; ++i) {
        blendWithOpacity(diffuseMap, diffuseBuffer.toRef(), diffuseOpacity.toRef(), dirtyRects[i]);
        blendWithOpacity(depthMap, depthBuffer.toRef(), depthOpacity.toRef(), dirtyRects[i]);
        blendWithOpacity(materialMap, materialBuffer.toRef(), materialOpacity.toRef(), dirtyRects[i]);
    }
}

}  // namespace brumo
