// A picture in the PBR layer's diffuse map that lights up under the pointer
// and opens a web address when clicked.
//
// The picture is laid over the diffuse map by its own alpha; the diffuse
// map's fourth byte (the emissive value) inside the logo's box is then
// scaled by a factor that eases from `emissiveNormal` to `emissiveHovered`
// while the logo is hovered or dragged (rate 30 per second) and back, plus
// `emissiveBase`. Depth and material stay as the elements below left them.
// The picture is resampled to the logo's size once per size change (filter
// 11 on four plain 8-bit channels), or copied when the sizes agree.
//
// Threads: input, reflow and onAnimate on the window's threads under the
// event mutex; onDrawPBR on a pool worker during the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/graphics/image.h"
#include "brumo/gui/element.h"
#include "brumo/pbrwidgets/weblink.h"

namespace brumo {

class UILogo : public UIElement {
public:
    // Flags: drawsPBR | animated. The picture's pixels are copied; a null
    // web address keeps kDefaultWebAddress (weblink.h); the address is not
    // copied.
    UILogo(UIContext* context, ImageRef<RGBA> picture, const char* webAddress = nullptr) noexcept;

    // ---- UIElement ----
    void reflow() override;
    Click onMouseClick(int32_t x, int32_t y, MouseButton button, bool isDoubleClick,
                       MouseState mstate) override;
    void onAnimate(double dt, double time) override;
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   const Box* dirtyRects, size_t count) override;

    // The emissive factor for the current hover mix.
    uint8_t emissiveFactor() const noexcept;

    // ---- Fields ----
    const char* webAddress;
    size_t webAddressLength;
    float animationRate = 30.0f;  // per second
    uint8_t emissiveBase = 0;
    uint8_t emissiveHovered = 40;
    uint8_t emissiveNormal = 0;
    float hoverMix = 0.0f;  // 0 at rest, 1 under the pointer
    OwnedImage<RGBA> picture;
    OwnedImage<RGBA> resizedPicture;
    WebAddressOpener opener;
};

}  // namespace brumo
