/*
 * Keeps its own copy of the picture and resamples it to the element's size in reflow. onAnimate
 * eases hoverMix and queues redraws. onDrawPBR blends resizedPicture over the diffuse map and
 * rescales the emissive byte through emissiveFactor, so reflow must size resizedPicture before a
 * draw can show the logo.
 */
#include "brumo/pbrwidgets/logo.h"

#include <cmath>
#include <cstring>

#include "vimora/resize.h"

namespace brumo {

UILogo::UILogo(UIContext* context, ImageRef<RGBA> source, const char* address) noexcept
    : UIElement(context, drawsPBR | animated),
      webAddress(address != nullptr ? address : kDefaultWebAddress),
      webAddressLength(strlen(webAddress)) {
    // Copies row by row through row(), so the source's row pitch may differ from the copy's.
    picture.size(source.width, source.height);
    for (int32_t y = 0; y < picture.height; ++y)
        memcpy(picture.toRef().row(y), source.row(y), size_t(picture.width) * sizeof(RGBA));
}

void UILogo::reflow() {
    const int32_t w = bounds.width(), h = bounds.height();
    resizedPicture.size(w, h);
    const ImageRef<RGBA> src = picture.toRef(), dst = resizedPicture.toRef();
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
    if (src.width == dst.width && src.height == dst.height) {
        for (int32_t y = 0; y < dst.height; ++y)
            memcpy(dst.row(y), src.row(y), size_t(dst.width) * sizeof(RGBA));
        return;
    }
    using namespace vimora;
    // On refusal (no memory) the picture stays transparent.
    stbir_resize(src.pixels, src.width, src.height, int(src.pitch), dst.pixels, dst.width, dst.height,
                 int(dst.pitch), STBIR_4CHANNEL, STBIR_TYPE_UINT8, STBIR_EDGE_CLAMP, STBIR_FILTER_MKS2013_HS);
}

Click UILogo::onMouseClick(int32_t, int32_t, MouseButton, bool, MouseState) {
    // Any button opens the address. beginDrag makes the logo the dragged element, which onAnimate
    // treats like hovering.
    opener.open(webAddress, webAddressLength);
    return Click::beginDrag;
}

void UILogo::onAnimate(double dt, double) {
    const double target = (context->dragged == this || context->hovered == this) ? 1.0 : 0.0;
    // Exponential ease: at rate 30 and dt = 1/60 s, k = exp(-0.5) ≈ 0.61, so from rest the mix
    // reaches about 0.39 in one frame. Steps of 0.001 or less are dropped, which stops the
    // redraws.
    const double k = std::exp(-double(animationRate) * dt);
    const float next = float(double(hoverMix) * k + target * (1.0 - k));
    if (std::fabs(next - hoverMix) > 0.001f) {
        hoverMix = next;
        setDirtyWhole(UILayer::chosenByFlags);
    }
}

uint8_t UILogo::emissiveFactor() const noexcept {
    // With the defaults 0 and 40 and a mix of 0.5, this is 0 + 20 + 0.5 = 20.5, truncated to 20.
    const float e = float(emissiveNormal) * (1.0f - hoverMix) + float(emissiveHovered) * hoverMix + 0.5f;
    // A mix outside [0, 1] (a rate that overshoots) stays within the byte.
    if (!(e > 0.0f)) return 0;
    return uint8_t(int32_t(e > 255.0f ? 255.0f : e));
}

void UILogo::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16>, ImageRef<RGBA>, const Box* dirtyRects,
                       size_t count) {
    const uint32_t E = emissiveFactor();
    const uint32_t base = uint32_t(emissiveBase) * 256u + 128u;
    const ImageRef<RGBA> pic = resizedPicture.toRef();
    for (size_t i = 0; i < count; ++i) {
        const Box r = dirtyRects[i].intersection(pic.bounds());
        for (int32_t y = r.min.y; y < r.max.y; ++y) {
            RGBA* d = diffuseMap.row(y);
            const RGBA* s = pic.row(y);
            for (int32_t x = r.min.x; x < r.max.x; ++x) {
                const uint32_t a = s[x].a;
                auto blend = [a](uint32_t sc, uint32_t dc) {
                    // Multiplying by 32897 and shifting by 23 divides by 255: source 255 at alpha
                    // 255 over 0 gives 65025 x 32897 >> 23 = 255.
                    return ((sc * a + dc * (255u - a)) * 32897u) >> 23;
                };
                d[x].r = uint8_t(blend(s[x].r, d[x].r));
                d[x].g = uint8_t(blend(s[x].g, d[x].g));
                d[x].b = uint8_t(blend(s[x].b, d[x].b));
                // With a base, the sum can pass 255: it saturates.
                const uint32_t e = (blend(s[x].a, d[x].a) * E + base) >> 8;
                d[x].a = uint8_t(e > 255u ? 255u : e);
            }
        }
    }
}

}  // namespace brumo
