// Mipmaps: chains of images, each half the size of the one before.
//
// `Mipmap<P>` (P = RGBA or L16; also RGBA16, which has no level filter and
// is only sampled, for the PBR widgets' pictures) holds its levels as owned
// images, level 0 first; level k is (width >> k) x (height >> k) of level 0,
// with no margins (the frame pipeline re-lays out the depth map's level 0
// itself). Levels are made from the level below by one of three filters
// (`Quality`):
//   box                    2x2 average, (sum + 2) >> 2 per channel;
//   cubic                  separable 4x4 filter with weights 1 3 3 1,
//                          (sum + 32) >> 6, edge columns and rows repeated;
//   boxAlphaCovIntoPremul  (RGBA) average of squared colour times alpha,
//                          premultiplied and not square-rooted again.
// Regeneration can cover only a changed area: `impactOnNextLevel` tells
// which box of the next level a changed box of a level reaches.
//
// Sampling takes x and y in level-0 pixels and returns values in the
// channel's own scale (0..255 for RGBA, 0..65535 for L16); coordinates are
// clamped to the level (NaN counts as 0) before any integer conversion.
// Every filter and sample stays inside the levels it is given.
//
// Threads: a mipmap is used by one thread at a time (the event thread
// regenerates, the compositor's workers only sample between regenerations).
#pragma once

#include <cstdint>

#include "brumo/core/vec.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

struct Vector4f {
    float v[4] = {0, 0, 0, 0};
    float& operator[](int i) noexcept { return v[i]; }
    float operator[](int i) const noexcept { return v[i]; }
};

// Level filters: each makes box `area` of `dst` from `src`, the level below.
void generateLevelBoxRGBA(ImageRef<RGBA> src, ImageRef<RGBA> dst, Box area) noexcept;
void generateLevelBoxAlphaCovIntoPremulRGBA(ImageRef<RGBA> src, ImageRef<RGBA> dst, Box area) noexcept;
void generateLevelCubicRGBA(ImageRef<RGBA> src, ImageRef<RGBA> dst, Box area) noexcept;
void generateLevelBoxL16(ImageRef<L16> src, ImageRef<L16> dst, Box area) noexcept;
void generateLevelCubicL16(ImageRef<L16> src, ImageRef<L16> dst, Box area) noexcept;

template <class P>
class Mipmap {
public:
    enum class Quality : int32_t { box = 0, cubic = 1, boxAlphaCovIntoPremul = 2 };

    Mipmap() noexcept = default;
    Mipmap(const Mipmap&) = delete;
    Mipmap& operator=(const Mipmap&) = delete;
    ~Mipmap();

    // Sets the chain for a level-0 size: as many levels as halvings keep
    // both sides non-zero, at most maxLevel + 1 (none for a negative
    // maxLevel). Levels no longer needed are destroyed. Content is zeroed,
    // unless `clear` is false: the caller then clears every level's
    // laidOutBytes() itself before use.
    void size(int32_t maxLevel, int32_t width, int32_t height, bool clear = true) noexcept;
    // `size` without clearing that answers false when a level's block
    // cannot be had (the levels are then valid but of no particular size).
    bool trySize(int32_t maxLevel, int32_t width, int32_t height) noexcept;

    int32_t numLevels() const noexcept { return int32_t(levels.length()); }
    OwnedImage<P>& level(int32_t k) noexcept { return *levels[size_t(k)]; }

    // Regenerates every level from level 1 up. box: levels 1 and 2 box,
    // then cubic; cubic: all cubic; boxAlphaCovIntoPremul: all that filter.
    void generateMipmaps(Quality quality) noexcept;

    // Regenerates `area` (coordinates of `level`) of `level` from the level
    // below. A quality this pixel type has no filter for ends the process.
    void generateLevel(int32_t level, Quality quality, Box area) noexcept;

    // The box of the next level that must be regenerated when `area` of a
    // level of size levelWidth x levelHeight changed.
    static Box impactOnNextLevel(Quality quality, Box area, int32_t levelWidth, int32_t levelHeight) noexcept;

    // Bilinear sample of level k (clamped to the levels there are).
    Vector4f linearSample(int32_t level, float x, float y) noexcept;
    // Bilinear within levels floor(L) and floor(L) + 1, linear between them.
    Vector4f linearMipmapSample(float level, float x, float y) noexcept;
    // Catmull-Rom bicubic sample of level k, each component clamped to
    // [0, 65535].
    Vector4f cubicSample(int32_t level, float x, float y) noexcept;

    Vec<OwnedImage<P>*> levels;

private:
    // Makes or destroys levels until the chain has as many as `size` gives
    // for that level-0 size (their blocks not yet sized), and returns it.
    int32_t setLevelCount(int32_t maxLevel, int32_t width, int32_t height) noexcept;
};

extern template class Mipmap<RGBA>;
extern template class Mipmap<L16>;
extern template class Mipmap<RGBA16>;

}  // namespace brumo
