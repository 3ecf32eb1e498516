/*
 * Draws a knob into the diffuse, depth and material maps from a picture of square tiles laid side
 * by side, turned by the parameter's value angle. KnobImage owns the decoded picture. UIImageKnob
 * resamples the tiles to the element's size, then for each dirty rectangle samples them back
 * through forEachTurnedPixel. A legacy 8-bit picture is laid out only in reflow, into four
 * mipmaps: opacity, diffuse, depth and material from tiles 0 to 3. A 16-bit picture is laid out
 * into one mipmap three tiles wide, checked on every draw and redone when the size, sizeFactor or
 * KnobImage changes.
 */
#include "brumo/pbrwidgets/imageknob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vimora/memory.h"
#include "vimora/resize.h"

namespace brumo {

namespace {

// Tiles beyond this side are not laid out (a widget is never that large).
constexpr int32_t kMaxTileSide = 16384;

// Copies `src` (w x h pixels of `bytesPerPixel`) into `dst`, or resamples it
// there when the sizes differ. Answers false when the resampler refused.
bool placeTile(const uint8_t* src, int32_t sw, int32_t sh, int32_t srcPitch, uint8_t* dst, int32_t dw,
               int32_t dh, int32_t dstPitch, size_t bytesPerPixel, vimora::stbir_pixel_layout layout,
               vimora::stbir_datatype type, vimora::stbir_filter filter) noexcept {
    // Same size: copied row by row because the two pitches may differ, with 64-bit offsets so that
    // y x pitch cannot overflow.
    if (sw == dw && sh == dh) {
        for (int32_t y = 0; y < dh; ++y)
            memcpy(dst + int64_t(y) * dstPitch, src + int64_t(y) * srcPitch, size_t(dw) * bytesPerPixel);
        return true;
    }
    return vimora::stbir_resize(src, sw, sh, srcPitch, dst, dw, dh, dstPitch, layout, type,
                                vimora::STBIR_EDGE_CLAMP, filter) != nullptr;
}

// Saturates instead of wrapping: 300 gives 255.
inline uint8_t to8(uint32_t v) noexcept {
    return uint8_t(v > 255 ? 255 : v);
}

}  // namespace

// ---- KnobImage ----

KnobImage::~KnobImage() {
    // Resets the image to empty and marks it failed with kErrNoType, the same state adopt leaves
    // in its source.
    vimora::freeMemory(image.allocation);
    image = vimora::Image{};
    image.fail(vimora::kErrNoType);
}

void KnobImage::adopt(int32_t newFormat, vimora::Image& decoded) noexcept {
    // Skipping the free when both images share one allocation stops a re-adopted picture from
    // freeing the pixels it is about to keep.
    if (image.allocation != decoded.allocation) vimora::freeMemory(image.allocation);
    format = newFormat;
    image = decoded;
    decoded = vimora::Image{};
    decoded.fail(vimora::kErrNoType);
}

// ---- UIImageKnob ----

UIImageKnob::UIImageKnob(UIContext* context, Parameter* param, KnobImage* image) noexcept
    : UIKnob(context, param), knobImage(image) {}

UIImageKnob::~UIImageKnob() = default;  // the mipmaps and images free themselves

// The side of one square tile, or 0 when the picture can't be read (wrong type, no data, too
// narrow, too short, too large, or a pitch too small for a row). Example: a legacy 500 x 100 rgba8
// picture with pitch 2000 gives 100; a 16-bit 300 x 100 picture needs a pitch of at least 2400.
int32_t UIImageKnob::tileSide() const noexcept {
    if (knobImage == nullptr) return 0;
    const vimora::Image& im = knobImage->image;
    const bool legacy = knobImage->isLegacy();
    const int32_t tiles = legacy ? 5 : 3;
    const int64_t bpp = legacy ? 4 : 8;
    const bool typeOk =
        legacy ? im.type == vimora::rgba8 : (im.type == vimora::rgba16 || im.type == vimora::rgbap16);
    if (!typeOk || im.data == nullptr || im.width < tiles) return 0;
    const int32_t t = im.width / tiles;
    if (im.height < t || t > kMaxTileSide || int64_t(im.pitch) < int64_t(im.width) * bpp) return 0;
    return t;
}

void UIImageKnob::reflow() {
    if (knobImage == nullptr) return;
    // Legacy tiles are resampled here at once. The 16-bit path also runs on each draw and returns
    // early when nothing in its key changed.
    if (knobImage->isLegacy())
        layOutLegacy();
    else
        lazyResizeBADAMA16(contextResizer());
}

void UIImageKnob::layOutLegacy() noexcept {
    using namespace vimora;
    const int32_t W = bounds.width(), H = bounds.height(), t = tileSide();
    // Any unusable size or picture resets all four mipmaps with size(-1, 0, 0), the same reset the
    // 16-bit path uses.
    if (t == 0 || W <= 0 || H <= 0 || W > kMaxTileSide || H > kMaxTileSide) {
        legacyOpacity.size(-1, 0, 0);
        legacyDiffuse.size(-1, 0, 0);
        legacyDepth.size(-1, 0, 0);
        legacyMaterial.size(-1, 0, 0);
        return;
    }
    legacyOpacity.size(0, W, H);
    legacyDiffuse.size(0, W, H);
    legacyDepth.size(0, W, H);
    legacyMaterial.size(0, W, H);
    // The scratch images are tile-sized and reused: each 16-bit tile and each colour tile is built
    // in one before being resampled into level 0.
    legacyScratch16.size(t, t);
    legacyScratchColor.size(t, t);
    const Image& im = knobImage->image;
    // Pixel (x, y) of tile k is at column k x t + x of row y in the picture.
    const auto tilePixel = [&](int32_t tile, int32_t x, int32_t y) {
        return reinterpret_cast<const RGBA*>(im.data + int64_t(y) * im.pitch)[tile * t + x];
    };
    const auto place16 = [&](Mipmap<L16>& into, stbir_filter filter) {
        OwnedImage<L16>& dst = into.level(0);
        placeTile(reinterpret_cast<const uint8_t*>(legacyScratch16.data), t, t, legacyScratch16.pitch,
                  reinterpret_cast<uint8_t*>(dst.data), W, H, dst.pitch, 2, STBIR_1CHANNEL, STBIR_TYPE_UINT16,
                  filter);
    };
    const auto placeColor = [&](int32_t tile, Mipmap<RGBA>& into) {
        for (int32_t y = 0; y < t; ++y)
            for (int32_t x = 0; x < t; ++x) legacyScratchColor.toRef().row(y)[x] = tilePixel(tile, x, y);
        OwnedImage<RGBA>& dst = into.level(0);
        placeTile(reinterpret_cast<const uint8_t*>(legacyScratchColor.data), t, t, legacyScratchColor.pitch,
                  reinterpret_cast<uint8_t*>(dst.data), W, H, dst.pitch, 4, STBIR_4CHANNEL, STBIR_TYPE_UINT8,
                  STBIR_FILTER_MKS2013_HS);
    };

    for (int32_t y = 0; y < t; ++y)
        for (int32_t x = 0; x < t; ++x)
            legacyScratch16.toRef().row(y)[x] = L16{uint16_t(tilePixel(0, x, y).r * 257)};
    place16(legacyOpacity, STBIR_FILTER_DEFAULT);
    placeColor(1, legacyDiffuse);
    for (int32_t y = 0; y < t; ++y)
        for (int32_t x = 0; x < t; ++x) {
            const RGBA p = tilePixel(2, x, y);
            const double sum = double(p.r) + double(p.g) + double(p.b);
            // Depth is the mean of the red, green and blue of tile 2, in 16 bits: white gives 765
            // x 257 / 3 = 65535, and (10, 20, 30) gives 5140.
            legacyScratch16.toRef().row(y)[x] = L16{uint16_t(sum * 257.0 / 3.0 + 0.5)};
        }
    // Depth uses the MKS2021 kernel, opacity the default one, and the colour tiles MKS2013_HS.
    place16(legacyDepth, STBIR_FILTER_MKS2021);
    placeColor(3, legacyMaterial);
}

// Null when the element has no context; the 16-bit layout then fills only the tiles whose size
// already matches.
ImageResizer* UIImageKnob::contextResizer() const noexcept {
    return context ? context->globalImageResizer() : nullptr;
}

void UIImageKnob::lazyResizeBADAMA16(ImageResizer* resizer) {
    using namespace vimora;
    if (knobImage == nullptr || knobImage->isLegacy()) return;
    const int32_t t = tileSide();
    const float W = float(bounds.width()), H = float(bounds.height());
    // The target tile size is the element size times sizeFactor, rounded: 40 x 40 bounds with
    // factor 2 give 80.5, so S = V = 80.
    const float fw = W * sizeFactor + 0.5f, fh = H * sizeFactor + 0.5f;
    // A factor that makes no sensible size lays out nothing.
    const bool sane = fw >= 1.0f && fh >= 1.0f && fw <= float(kMaxTileSide) && fh <= float(kMaxTileSide);
    const int32_t S = sane ? int32_t(fw) : 0, V = sane ? int32_t(fh) : 0;
    // The layout key is the size plus the KnobImage pointer, so adopting a new picture into the
    // same KnobImage at the same size does not lay it out again.
    if (S == laidOutWidth && V == laidOutHeight && laidOutFrom == knobImage) return;
    laidOutWidth = S;
    laidOutHeight = V;
    // The key is stored before the checks below, so an unusable picture is not retried until the
    // size or the KnobImage changes.
    laidOutFrom = knobImage;
    if (t == 0 || S <= 0 || V <= 0) {
        tileMipmap.size(-1, 0, 0);
        return;
    }
    // One mipmap three tiles wide: diffuse at x 0, depth at x S and material at x 2S, the offsets
    // drawTiles samples at.
    tileMipmap.size(0, 3 * S, V);
    const ImageRef<RGBA16> tiles = tileMipmap.level(0).toRef();
    const Image& im = knobImage->image;
    ImageRef<RGBA16> picture;
    picture.width = im.width;
    picture.height = im.height;
    picture.pitch = im.pitch;
    picture.pixels = reinterpret_cast<RGBA16*>(im.data);
    // Diffuse, depth, material; the depth with the sharper kernel.
    for (int32_t tile = 0; tile < 3; ++tile) {
        const ImageRef<RGBA16> from = picture.crop(Box(tile * t, 0, (tile + 1) * t, t));
        const ImageRef<RGBA16> into = tiles.crop(Box(tile * S, 0, (tile + 1) * S, V));
        // Equal sizes are copied row by row. Otherwise a tile is resampled only when a resizer
        // exists, and is not written without one.
        if (t == S && t == V) {
            for (int32_t y = 0; y < V; ++y) memcpy(into.row(y), from.row(y), size_t(S) * sizeof(RGBA16));
        } else if (resizer != nullptr) {
            resizer->resizeRGBA16Premultiplied(from, into,
                                               tile == 1 ? STBIR_FILTER_MKS2021 : STBIR_FILTER_MKS2013_HS);
        }
    }
}

uint8_t UIImageKnob::pictureEmissiveNow() const noexcept {
    // Dragging wins over hovering, and hovering wins over the resting value.
    if (isDragged()) return pictureEmissiveDragged;
    if (hovered) return pictureEmissiveHovered;
    return pictureEmissive;
}

void UIImageKnob::drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           const Box* dirtyRects, size_t count) {
    if (knobImage == nullptr || tileSide() == 0) return;
    const bool legacy = knobImage->isLegacy();
    if (!legacy) lazyResizeBADAMA16(contextResizer());
    // Adds a quarter turn to the value angle. An infinite or NaN angle draws nothing.
    const float angle = getValueAngle() + kPi / 2.0f;
    if (!std::isfinite(angle)) return;
    const uint8_t e = pictureEmissiveNow();
    for (size_t i = 0; i < count; ++i) {
        if (legacy)
            drawLegacy(diffuseMap, depthMap, materialMap, dirtyRects[i], angle, e);
        else
            drawTiles(diffuseMap, depthMap, materialMap, dirtyRects[i], angle, e);
    }
}

// Calls fn(x, y, u, v) for every pixel of `r` (view coordinates) with (u, v)
// its offset from the knob's centre turned back by `angle`.
template <class Fn>
static void forEachTurnedPixel(const Box& bounds, const Box& r, float angle, Fn fn) {
    const int32_t W = bounds.width(), H = bounds.height(), m = std::min(W, H);
    // Centre of the largest square centred in the element: W = 100 and H = 60 give m = 60, cx = 20
    // + 29.5 = 49.5 and cy = 29.5.
    const float cx = float((W - m) / 2) + float(m - 1) * 0.5f;
    const float cy = float((H - m) / 2) + float(m - 1) * 0.5f;
    // A clipped element's views start at its first visible pixel.
    const int32_t ox = std::min(bounds.min.x, 0), oy = std::min(bounds.min.y, 0);
    const float c = std::cos(angle), s = std::sin(angle);
    for (int32_t y = r.min.y; y < r.max.y; ++y) {
        const float dy = float(y - oy) - cy;
        for (int32_t x = r.min.x; x < r.max.x; ++x) {
            const float dx = float(x - ox) - cx;
            // (u, v) is (dx, dy) turned by -angle: at a quarter turn, u = dy and v = -dx.
            fn(x, y, c * dx + s * dy, c * dy - s * dx);
        }
    }
}

void UIImageKnob::drawLegacy(ImageRef<RGBA>& diffuse, ImageRef<L16>& depth, ImageRef<RGBA>& material,
                             const Box& r, float angle, uint8_t e) noexcept {
    if (legacyOpacity.numLevels() == 0) return;
    const float W = float(bounds.width()), H = float(bounds.height());
    forEachTurnedPixel(bounds, r, angle, [&](int32_t x, int32_t y, float u, float v) {
        const float sx = u + W / 2.0f, sy = v + H / 2.0f;
        if (!(sx >= 0.5f && sx < H - 0.5f && sy >= 0.5f && sy < H - 0.5f)) return;
        const float X = legacyOpacity.linearSample(0, sx, sy)[0];
        // Zero or NaN opacity leaves the pixel alone; 65535 maps back to w = 255 below.
        if (!(X > 0.0f)) return;
        const uint32_t w = uint32_t(X / 257.0f + 0.5f);
        const auto blendOver = [w](RGBA& d, const Vector4f& s, uint32_t extraAlpha) {
            uint8_t* dc = &d.r;
            for (int c = 0; c < 4; ++c) {
                uint32_t sc = uint32_t(s[c] + 0.5f);
                // The diffuse alpha gets the emissive value added, saturating at 255; the material
                // passes 0.
                if (c == 3) sc = to8(sc + extraAlpha);
                // Multiplying by 32897 and shifting right by 23 divides by about 255: full source
                // at w = 255 gives 65025 x 32897 >> 23 = 255, and the largest product stays below
                // 2^32.
                dc[c] = uint8_t(((sc * w + uint32_t(dc[c]) * (255u - w)) * 32897u) >> 23);
            }
        };
        if (drawDiffuse) blendOver(diffuse.row(y)[x], legacyDiffuse.linearSample(0, sx, sy), e);
        if (drawMaterial) blendOver(material.row(y)[x], legacyMaterial.linearSample(0, sx, sy), 0);
        if (drawDepth) {
            L16& d = depth.row(y)[x];
            const float k = X / 65535.0f;
            const float z = legacyDepth.linearSample(0, sx, sy)[0];
            // Depth moves toward the tile's depth by opacity: k = 1 takes z, and k = 0 keeps the
            // map's value.
            d.l = uint16_t((1.0f - k) * float(d.l) + k * z + 0.5f);
        }
    });
}

void UIImageKnob::drawTiles(ImageRef<RGBA>& diffuse, ImageRef<L16>& depth, ImageRef<RGBA>& material,
                            const Box& r, float angle, uint8_t e) noexcept {
    const int32_t S = laidOutWidth, V = laidOutHeight;
    if (tileMipmap.numLevels() == 0 || S <= 0 || V <= 0) return;
    const float f = sizeFactor;
    const auto sample = [this](int32_t mode, float sx, float sy) {
        return mode == 0 ? tileMipmap.linearSample(0, sx, sy) : tileMipmap.cubicSample(0, sx, sy);
    };
    // Premultiplied colour over the map: k + d (255 - a) / 255.
    const auto over = [](RGBA& d, const Vector4f& s, uint32_t a) {
        uint8_t* dc = &d.r;
        for (int c = 0; c < 3; ++c) {
            const uint32_t k = uint32_t(s[c] / 257.0f + 0.5f);
            // Example: a tile colour of 32896 (128 x 257) gives k = 128. With a = 128 over d = 200
            // the result is 128 + 200 x 127 / 255 = 227.
            dc[c] = to8(k + uint32_t(dc[c]) * (255u - a) / 255u);
        }
    };
    forEachTurnedPixel(bounds, r, angle, [&](int32_t x, int32_t y, float u, float v) {
        // sizeFactor turns view pixels into tile pixels, and (S / 2, V / 2) is the centre of a
        // tile.
        const float sx = f * u + float(S) / 2.0f, sy = f * v + float(V) / 2.0f;
        if (!(sx >= 0.5f && sx < float(S) - 0.5f && sy >= 0.5f && sy < float(V) - 0.5f)) return;
        if (drawDiffuse) {
            const Vector4f s = sample(diffuseSampling, sx, sy);
            if (s[3] > 0.0f) {
                const uint32_t a = to8(uint32_t(s[3] / 257.0f + 0.5f));
                RGBA& d = diffuse.row(y)[x];
                over(d, s, a);
                // The new alpha is the emissive value weighted by coverage, plus what remains of
                // the old alpha.
                d.a = to8(a * e / 255u + uint32_t(d.a) * (255u - a) / 255u);
            }
        }
        if (drawMaterial) {
            // The material tile starts 2S to the right and the depth tile S, matching the layout.
            const Vector4f s = sample(materialSampling, sx + float(2 * S), sy);
            if (s[3] > 0.0f) {
                const uint32_t a = to8(uint32_t(s[3] / 257.0f + 0.5f));
                RGBA& d = material.row(y)[x];
                over(d, s, a);
                d.a = uint8_t(uint32_t(d.a) * (255u - a) / 255u);
            }
        }
        if (drawDepth) {
            const Vector4f s = sample(depthSampling, sx + float(S), sy);
            if (s[3] > 0.0f) {
                L16& d = depth.row(y)[x];
                // Premultiplied depth: the tile's green channel is added to the old depth scaled
                // by 1 minus the tile alpha, capped at 65535.
                const float z = (1.0f - s[3] / 65535.0f) * float(d.l) + s[1];
                d.l = uint16_t(std::min(65535.0f, z) + 0.5f);
            }
        }
    });
}

}  // namespace brumo
