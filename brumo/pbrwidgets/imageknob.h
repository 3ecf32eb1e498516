// The picture knob: a UIKnob whose body comes from a `KnobImage` (square
// tiles holding the knob's diffuse, depth and material) turned by the
// value's angle, written into the PBR maps; the trail and the behaviour
// are the UIKnob's.
//
// Two picture layouts:
//   legacy (format 0): five 8-bit RGBA tiles side by side: opacity (first
//     channel), diffuse, depth (mean of r, g, b), material, and one unused.
//     At layout they are resampled to the widget's size into four mipmaps
//     (level 0 only), sampled bilinearly while drawing.
//   other formats: three 16-bit premultiplied RGBA tiles: diffuse, depth
//     (second channel, over the depth already there), material. They are
//     resampled to (widget size x size factor) when that size changes, and
//     sampled bilinearly or bicubically per map.
// A picture whose pixels do not fit its layout (wrong pixel type, fewer
// columns than tiles, shorter than a tile) draws no body.
//
// Angles and rotation: the picture's up is turned to the value's angle plus
// pi/2 about the centre of the largest centred square.
//
// Resampling: the legacy tiles go to the resampler directly; the other
// pictures' tiles go through the UI context's picture resizer.
//
// Threads: as UIKnob. drawKnob may resample the tiles (pool worker, during
// the frame); reflow does it on the event thread. Both only touch this
// knob's own images.
#pragma once

#include <cstdint>

#include "brumo/graphics/mipmap.h"
#include "brumo/graphics/resizer.h"
#include "brumo/pbrwidgets/knob.h"
#include "vimora/image.h"

namespace brumo {

class KnobImage {
public:
    KnobImage() noexcept = default;
    KnobImage(const KnobImage&) = delete;
    KnobImage& operator=(const KnobImage&) = delete;
    // Frees the pixels and leaves the record empty (type unknown, error
    // "Image has no type").
    ~KnobImage();

    bool isLegacy() const noexcept { return format == 0; }
    // Takes over a decoded record (its allocation, a block of the image
    // library's allocator, included); the caller's record is left empty.
    void adopt(int32_t newFormat, vimora::Image& decoded) noexcept;

    int32_t format = 0;
    vimora::Image image;
};

class UIImageKnob : public UIKnob {
public:
    // `image` is not owned and must outlive the knob.
    UIImageKnob(UIContext* context, Parameter* param, KnobImage* image) noexcept;
    ~UIImageKnob() override;

    void drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                  const Box* dirtyRects, size_t count) override;
    void reflow() override;
    // Resamples a non-legacy picture's tiles to the wanted size through
    // `resizer` when that size differs from the laid-out one (tiles already
    // at the wanted size are copied). The layout and drawing pass the
    // context's resizer. Without a resizer, tiles that need resampling stay
    // transparent.
    virtual void lazyResizeBADAMA16(ImageResizer* resizer);

    // ---- Fields ----
    bool drawDiffuse = true, drawDepth = true, drawMaterial = true;
    // Added to (legacy) or multiplied into (other pictures) the diffuse
    // map's fourth byte, by state.
    uint8_t pictureEmissive = 0, pictureEmissiveHovered = 0, pictureEmissiveDragged = 0;
    float sizeFactor = 1.0f;
    int32_t diffuseSampling = 0, depthSampling = 0, materialSampling = 0;  // 0 bilinear, else bicubic
    KnobImage* knobImage;                                                  // not owned
    Mipmap<RGBA16> tileMipmap;  // the three tiles side by side at the laid-out size
    int32_t laidOutWidth = -1, laidOutHeight = -1;
    Mipmap<L16> legacyOpacity;
    OwnedImage<L16> legacyScratch16;
    OwnedImage<RGBA> legacyScratchColor;
    Mipmap<L16> legacyDepth;
    Mipmap<RGBA> legacyDiffuse, legacyMaterial;

private:
    // The picture the tile mipmap was made from: another one is laid out
    // again even at the same size.
    const KnobImage* laidOutFrom = nullptr;
    // Square tile side of the picture, or 0 when it does not fit its layout.
    int32_t tileSide() const noexcept;
    void layOutLegacy() noexcept;
    void drawLegacy(ImageRef<RGBA>& diffuse, ImageRef<L16>& depth, ImageRef<RGBA>& material, const Box& r,
                    float angle, uint8_t e) noexcept;
    void drawTiles(ImageRef<RGBA>& diffuse, ImageRef<L16>& depth, ImageRef<RGBA>& material, const Box& r,
                   float angle, uint8_t e) noexcept;
    uint8_t pictureEmissiveNow() const noexcept;
    ImageResizer* contextResizer() const noexcept;
};

}  // namespace brumo
