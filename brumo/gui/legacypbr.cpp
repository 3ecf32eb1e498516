// The lit compositor: construction, per-worker buffers and the setters, and
// the passes that read only level 0 of the maps (normals, oblique shadow,
// directional light, skybox, tone map). The passes that sample blurred
// levels (ambient occlusion, specular, emissive) are in legacypbr_sampled.cpp.
#include "brumo/gui/legacypbr.h"

#include <cmath>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/core/sysblock.h"
#include "brumo/gui/passmath.h"

namespace brumo {

using namespace passmath;

const uint8_t BLUE_NOISE_16x16[256] = {
    127, 194, 167, 79,  64,  173, 22,  83,  167, 105, 119, 250, 201, 34,  214, 145,  //
    79,  22,  7,   119, 55,  70,  11,  136, 172, 102, 130, 46,  193, 222, 125, 241,  //
    170, 211, 226, 86,  162, 249, 219, 192, 37,  243, 63,  176, 144, 106, 56,  39,   //
    99,  64,  128, 183, 32,  149, 21,  122, 78,  154, 24,  214, 255, 13,  158, 199,  //
    27,  151, 245, 45,  107, 208, 95,  233, 50,  201, 114, 90,  33,  81,  235, 135,  //
    116, 231, 1,   194, 74,  134, 60,  163, 8,   181, 229, 132, 166, 186, 209, 72,   //
    177, 53,  93,  167, 221, 12,  188, 242, 141, 100, 68,  3,   58,  120, 44,  10,   //
    202, 217, 142, 123, 254, 29,  112, 84,  38,  206, 250, 150, 224, 98,  248, 156,  //
    105, 16,  77,  40,  66,  153, 173, 216, 126, 17,  48,  175, 195, 19,  138, 85,   //
    36,  164, 184, 236, 205, 97,  51,  230, 71,  161, 109, 87,  31,  215, 61,  240,  //
    127, 225, 23,  110, 137, 4,   197, 25,  143, 190, 237, 131, 75,  169, 115, 189,  //
    67,  146, 89,  57,  247, 182, 118, 92,  244, 59,  6,   212, 147, 253, 47,  2,    //
    234, 174, 213, 41,  160, 80,  220, 34,  171, 103, 42,  179, 15,  96,  159, 198,  //
    101, 117, 9,   196, 129, 14,  65,  152, 124, 200, 223, 69,  121, 228, 82,  26,   //
    35,  251, 73,  168, 232, 104, 210, 252, 18,  83,  140, 30,  185, 52,  204, 133,  //
    218, 155, 49,  94,  28,  145, 43,  187, 54,  157, 238, 111, 165, 246, 148, 62,   //
};

// --- Per-worker scratch ---------------------------------------------------

WorkerScratch::~WorkerScratch() { resize(0, 0); }

// Frees whatever block is held, then makes a fresh one of `workers` parts of `floats` each,
// zero-filled. A call with no workers or no floats only frees, which the destructor relies on.
// Even a resize to the same size gives a new, zeroed block, so nothing survives a resize.
void WorkerScratch::resize(int32_t workers, size_t floats) noexcept {
    if (_systemBlock)
        systemBlockFree(_data);
    else
        alignedBlockFree(_data, 16);
    _data = nullptr;
    _floats = 0;
    _stride = 0;
    _systemBlock = false;
    if (workers <= 0 || floats == 0) return;
    // Rounding up to a multiple of 4 floats, for example 10 floats become a stride of 12, so each
    // worker's part starts 48 bytes after the previous one.
    const size_t stride = (floats + 3) & ~size_t(3);  // every worker's part 16-byte aligned
    // The same division order as the product below: if stride × workers × 4 would wrap past
    // SIZE_MAX, the request is sent to onOutOfMemory instead of allocating a short block.
    if (stride > SIZE_MAX / sizeof(float) / size_t(workers)) onOutOfMemory();
    const size_t bytes = stride * size_t(workers) * sizeof(float);
    // A system block reads as zeros without a pass over it, and closing
    // gives it back to the system (from the heap of the thread that
    // resized, it would stay there). When the system refuses one, the heap
    // serves.
    _data = static_cast<float*>(systemBlockAllocate(bytes));
    // Remembered so that the next resize gives the block back with the matching free.
    _systemBlock = _data != nullptr;
    if (_data == nullptr) {
        // The heap block is not zero like a system block, so it is cleared by hand to give callers
        // the same all-zero start.
        _data = static_cast<float*>(alignedReallocImpl(nullptr, bytes, 16));
        memset(_data, 0, bytes);
    }
    _floats = floats;
    _stride = stride;
}

// --- Helpers ----------------------------------------------------------------

namespace {

template <class P>
inline P* rowOf(const OwnedImage<P>& img, int32_t y) {
    // The pitch is in bytes and the product is taken in 64 bits, so large images do not overflow.
    // A negative y gives a row before data, which the normal pass uses to reach the top margin of
    // a level with margins.
    return reinterpret_cast<P*>(reinterpret_cast<uint8_t*>(img.data) + int64_t(y) * img.pitch);
}

// Puts a light colour into the four lanes with the fourth lane 0.
inline F4 colourOf(const Vector3f& c) { return F4{c[0], c[1], c[2], 0.0f}; }

}  // namespace

// --- 1. Normals and curvature ----------------------------------------------

void PassComputeNormal::resizeBuffers(int32_t, int32_t, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept {
    // Negative sizes count as 0, and a zero size frees the scratch instead of keeping an old one.
    _areaMaxWidth = areaMaxWidth > 0 ? areaMaxWidth : 0;
    _areaMaxHeight = areaMaxHeight > 0 ? areaMaxHeight : 0;
    if (_areaMaxWidth == 0 || _areaMaxHeight == 0) {
        _scratch.resize(0, 0);
        return;
    }
    // Each worker gets the largest tile plus a one-pixel ring on every side. For a 64 × 64 tile
    // that is 66 × 66 = 4356 floats.
    _scratch.resize(numThreads, size_t(_areaMaxWidth + 2) * size_t(_areaMaxHeight + 2));
}

// Writes this worker's normal and curvature buffers for one tile. Both are indexed from the tile's
// corner, not the map's, and the later passes on the same worker read them back for the same tile.
__attribute__((flatten)) void PassComputeNormal::render(int32_t threadIndex, Box tile,
                                                        const CompositorPassBuffers* buffers) noexcept {
    // An empty tile, or one larger than the size given to resizeBuffers, is skipped, because the
    // scratch only holds a ring around a tile of that size.
    if (tile.width() <= 0 || tile.height() <= 0 || tile.width() > _areaMaxWidth || tile.height() > _areaMaxHeight)
        return;
    const OwnedImage<L16>& depth = buffers->depthMap->level(0);
    OwnedImage<RGBf32>& normals = buffers->normalBuffers[size_t(threadIndex)];
    OwnedImage<Lf32>& curvatures = buffers->curvatureBuffers[size_t(threadIndex)];
    // The depth of the tile and a one-pixel ring around it, as floats. The
    // margins of level 0 (one pixel, two on the right) supply the ring at
    // the map's edges; a level 0 laid out without them repeats its edge
    // pixels instead (which is what the margins hold). Depth values and the
    // second differences below are integers, exact in float.
    const bool margins = depth.border >= 1 && depth.borderRight >= 1;
    const int32_t w = depth.width, h = depth.height;
    // The apron row is the tile width plus one column on each side.
    const int32_t pw = tile.width() + 2;
    float* const apron = _scratch.of(threadIndex);
    for (int32_t r = 0; r < tile.height() + 2; ++r) {
        const int32_t y = tile.min.y - 1 + r;
        // With margins, row −1 and row h come straight from the margin rows. Without them, the
        // index is clamped, so the edge row is read twice.
        const L16* src = rowOf(depth, margins ? y : clampIndex(y, 0, h - 1));
        float* dst = apron + size_t(r) * size_t(pw);
        for (int32_t c = 0; c < pw; ++c) {
            const int32_t x = tile.min.x - 1 + c;
            dst[c] = float(src[margins ? x : clampIndex(x, 0, w - 1)].l);
        }
    }
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        // Row y + j, column x of the tile is element x - (tile.min.x - 1) of apron row y - tile.min.y + 1 + j.
        const float* rows[3];
        // The offset is chosen so that rows[j][x] is the depth at column x, row y − 1 + j, in map
        // coordinates. The kernel can then index by map x directly.
        for (int j = 0; j < 3; ++j) rows[j] = apron + size_t(y - tile.min.y + j) * size_t(pw) - (tile.min.x - 1);
        // Shifted back by tile.min.x so that n[x] uses the map's x, while the buffer itself stays
        // tile-relative.
        RGBf32* n = rowOf(normals, y - tile.min.y) - tile.min.x;
        Lf32* k = rowOf(curvatures, y - tile.min.y) - tile.min.x;
        // Runs once for each group of lanes chosen by forLanes. T is the scalar float or the F4
        // vector type, so the same formula serves both.
        auto kernel = [&](auto zero, int32_t x) {
            using T = decltype(zero);
            // D(x + i, y + j) for i, j in -1..1.
            auto D = [&](int i, int j) -> T { return load<T>(rows[j + 1] + x + i); };
            auto s = [&](int i, int j) -> T { return D(i, j) * 0.00021482276f; };
            // gx is the weighted left column minus the right column, and gy is the row below minus
            // the row above. Both are scaled depths.
            const T gx = 0.03660695f * (s(-1, -1) + s(-1, 1)) + 0.11811553f * s(-1, 0) -
                         0.03660695f * (s(1, -1) + s(1, 1)) - 0.11811553f * s(1, 0);
            const T gy = 0.03660695f * (s(-1, 1) + s(1, 1)) + 0.11811553f * s(0, 1) -
                         0.03660695f * (s(-1, -1) + s(1, -1)) - 0.11811553f * s(0, -1);
            // Normalises (gx, gy, 0.38265884). Since 0.38265884 squared is 0.14642778, a flat
            // patch gives the normal (0, 0, 1).
            const T r = invSqrt(gx * gx + gy * gy + 0.14642778f);
            const T nx = gx * r, ny = gy * r, nz = 0.38265884f * r;
            // vs sums the vertical second differences of the three columns. hs below sums the
            // horizontal second differences of the three rows. On a plane both are 0.
            T vs = D(-1, -1) + D(-1, 1) - 2.0f * D(-1, 0);
            vs = vs + (D(0, -1) + D(0, 1) - 2.0f * D(0, 0));
            vs = vs + (D(1, -1) + D(1, 1) - 2.0f * D(1, 0));
            T hs = D(-1, -1) + D(1, -1) - 2.0f * D(0, -1);
            hs = hs + (D(-1, 0) + D(1, 0) - 2.0f * D(0, 0));
            hs = hs + (D(-1, 1) + D(1, 1) - 2.0f * D(0, 1));
            const T v = vs / 256.0f, hh = hs / 256.0f;
            // The curvature is the sum of the squared second differences after dividing by 256. It
            // is 0 on any plane, tilted or not.
            const T kk = v * v + hh * hh;
            storeNormals(n + x, nx, ny, nz);
            store(&k[x].l, kk);
        };
        forLanes(tile.min.x, tile.max.x, kernel);
    }
}

// --- 3. Oblique shadow light ------------------------------------------------

// Whether a lane is below 0 (the differences below are never -0).
inline bool anyNegative(float v) { return v < 0.0f; }
// movemask collects the four sign bits, so any lane below 0 gives a non-zero mask. This matches
// the scalar branch because no lane is −0.
inline bool anyNegative(F4 v) {
#if defined(__SSE2__)
    return _mm_movemask_ps(__m128(v)) != 0;
#else
    return v[0] < 0.0f || v[1] < 0.0f || v[2] < 0.0f || v[3] < 0.0f;
#endif
}

// 0.78^k for k = 1..10.
constexpr float kObliqueWeights[10] = {0.78f,      0.6084f,    0.474552f,   0.37015057f, 0.28871745f,
                                       0.2251996f, 0.1756557f, 0.13701144f, 0.10686892f, 0.08335776f};
constexpr int32_t kObliqueReach = 10;

// Sizes the per-worker scratch like the normal pass, but for the wider window the shadow reads.
void PassObliqueShadowLight::resizeBuffers(int32_t, int32_t, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept {
    _areaMaxWidth = areaMaxWidth > 0 ? areaMaxWidth : 0;
    _areaMaxHeight = areaMaxHeight > 0 ? areaMaxHeight : 0;
    if (_areaMaxWidth == 0 || _areaMaxHeight == 0) {
        _scratch.resize(0, 0);
        return;
    }
    // Ten columns on each side and ten rows above the tile. For a 64 × 64 tile that is 84 × 74 =
    // 6216 floats per worker.
    _scratch.resize(numThreads, size_t(_areaMaxWidth + 2 * kObliqueReach) * size_t(_areaMaxHeight + kObliqueReach));
}

// Adds, for each pixel, a light that shrinks wherever depth up to ten rows above, on the two
// diagonals, rises faster than one unit per row. It is added into this worker's accumulator,
// scaled by the light colour and the diffuse colour.
__attribute__((flatten)) void PassObliqueShadowLight::render(int32_t threadIndex, Box tile,
                                                             const CompositorPassBuffers* buffers) noexcept {
    if (tile.width() <= 0 || tile.height() <= 0 || tile.width() > _areaMaxWidth || tile.height() > _areaMaxHeight)
        return;
    const OwnedImage<L16>& depth = buffers->depthMap->level(0);
    const OwnedImage<RGBA>& diffuse = buffers->diffuseMap->level(0);
    OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    const int32_t w = depth.width;
    const F4 colour = colourOf(color);
    // The depth the tile reads, as floats: rows y - 10 .. y, columns x - 10
    // .. x + 10, each coordinate clamped to the map (so the reads below need
    // no tests). Depth values and their differences are integers, exact in
    // float, so the differences are those of the integer formula.
    // The light where every factor is 1, summed in the same order.
    float flatSum = 0.0f;
    // The same sum of the same terms, in the same order, as the general branch gives when every
    // factor is 1. The shortcut below therefore returns the identical float.
    for (int k = 0; k < kObliqueReach; ++k) flatSum = flatSum + kObliqueWeights[k] * (1.0f + 0.7f * 1.0f);
    const float flatLight = 0.18100029f * flatSum;
    const int32_t pw = tile.width() + 2 * kObliqueReach;
    float* const padded = _scratch.of(threadIndex);
    for (int32_t r = 0; r < tile.height() + kObliqueReach; ++r) {
        const int32_t y = tile.min.y - kObliqueReach + r;
        // Only rows above the map need clamping. The last padded row is tile.max.y − 1, which
        // always lies inside the map.
        const L16* src = rowOf(depth, y > 0 ? y : 0);
        float* dst = padded + size_t(r) * size_t(pw);
        for (int32_t c = 0; c < pw; ++c) dst[c] = float(src[clampIndex(tile.min.x - kObliqueReach + c, 0, w - 1)].l);
    }
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        // Column x of the tile is element x - xOrigin of a padded row.
        const int32_t xOrigin = tile.min.x - kObliqueReach;
        // The padded row for y, shifted back by xOrigin so that rowY[x] is the depth at map column
        // x.
        const float* rowY = padded + size_t(y - tile.min.y + kObliqueReach) * size_t(pw) - xOrigin;
        const RGBA* c = rowOf(diffuse, y);
        RGBAf32* acc = rowOf(accum, y - tile.min.y) - tile.min.x;
        auto kernel = [&](auto zero, int32_t x) {
            using T = decltype(zero);
            const T d = load<T>(rowY + x);
            T right[kObliqueReach], left[kObliqueReach];
            // lowest starts at 0, so it never rises above 0. The test below only looks for a
            // difference strictly below 0.
            T lowest = T{};
            for (int k = 1; k <= kObliqueReach; ++k) {
                const float* up = rowY - size_t(k) * size_t(pw);  // row max(y - k, 0)
                // The neighbour k rows up shades only if it is more than k above this pixel. For
                // example, with d = 1000 and k = 3, a neighbour at 1004 gives −1, and its factor
                // is 1 − 1/15360.
                const T dk = d + float(k);
                right[k - 1] = dk - load<T>(up + x + k);  // column min(x + k, w - 1)
                left[k - 1] = dk - load<T>(up + x - k);   // column max(x - k, 0)
                lowest = vmin(lowest, vmin(right[k - 1], left[k - 1]));
            }
            T light;
            if (!anyNegative(lowest)) {
                light = T{} + flatLight;  // nothing rises: every factor is 1
            } else {
                T sum = T{};
                for (int k = 0; k < kObliqueReach; ++k) {
                    // Each factor is 1 + difference/15360, clamped to 0..1. A difference of −7680
                    // gives 0.5, and −15360 or lower gives 0. The left diagonal counts 0.7 as much
                    // as the right.
                    const T a = vmin(vmax(1.0f + right[k] / 15360.0f, T{}), T{} + 1.0f);
                    const T b = vmin(vmax(1.0f + left[k] / 15360.0f, T{}), T{} + 1.0f);
                    sum = sum + kObliqueWeights[k] * (a + 0.7f * b);
                }
                light = 0.18100029f * sum;
            }
            // Each lane's light goes to its own pixel's accumulator, together with the light
            // colour and that pixel's diffuse colour scaled to 0..1.
            for (int l = 0; l < LaneTraits<T>::n; ++l)
                addScaled(acc[x + l], lane(light, l), colour, pixelToF4(c[x + l]) * kInv255);
        };
        forLanes(tile.min.x, tile.max.x, kernel);
    }
}

// --- 4. Directional light ----------------------------------------------------

__attribute__((flatten)) void PassDirectionalLight::render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept {
    // The normals are read from this worker's buffer, so this pass must run after the normal pass
    // on the same tile and worker.
    const OwnedImage<RGBA>& diffuse = buffers->diffuseMap->level(0);
    const OwnedImage<RGBA>& material = buffers->materialMap->level(0);
    OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    const OwnedImage<RGBf32>& normals = buffers->normalBuffers[size_t(threadIndex)];
    const F4 colour = colourOf(color);
    const float dx = direction[0], dy = direction[1], dz = direction[2];
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        const RGBA* c = rowOf(diffuse, y);
        const RGBA* m = rowOf(material, y);
        const RGBf32* n = rowOf(normals, y - tile.min.y) - tile.min.x;
        RGBAf32* acc = rowOf(accum, y - tile.min.y) - tile.min.x;
        auto kernel = [&](auto zero, int32_t x) {
            using T = decltype(zero);
            T nx, ny, nz;
            loadNormals(n + x, nx, ny, nz);
            // The material's red channel moves t from 0.24 (red 0) down to −0.26 (red 255). This
            // widens how far the light wraps past the side facing away.
            const T t = 0.24f - 0.5f * loadChannel<T>(m, x, 0) / 255.0f;
            const T dot = nx * dx + ny * dy + nz * dz;
            // The dot product is mapped to 0..1 and then rescaled so that 1 stays 1. With t =
            // 0.24, a dot of −1 gives −0.24/0.76 ≈ −0.316. With t = −0.26, it gives 0.26/1.26 ≈
            // 0.206. The result is used as it is.
            const T light = (dot * 0.5f + 0.5f - t) / (1.0f - t);
            for (int l = 0; l < LaneTraits<T>::n; ++l)
                addScaled(acc[x + l], lane(light, l), colour, pixelToF4(c[x + l]) * kInv255);
        };
        forLanes(tile.min.x, tile.max.x, kernel);
    }
}

// --- 6. Skybox reflections ------------------------------------------------

PassSkyboxReflections::~PassSkyboxReflections() { destroyAndFree(skybox); }

// Takes ownership of image. Any previous skybox is freed first, and a null image only removes it.
void PassSkyboxReflections::setSkybox(OwnedImage<RGBA>* image) noexcept {
    destroyAndFree(skybox);
    skybox = nullptr;
    if (image == nullptr) return;
    skybox = mallocNew<Mipmap<RGBA>>();
    skybox->size(12, image->width, image->height);
    // A picture that yields no levels is freed along with the mipmap, leaving no skybox.
    if (skybox->numLevels() == 0) {  // an empty picture: nothing to reflect
        destroyAndFree(image);
        destroyAndFree(skybox);
        skybox = nullptr;
        return;
    }
    // The level 0 made by size is replaced by the picture itself, and the smaller levels are then
    // built from it.
    destroyAndFree(skybox->levels[0]);
    skybox->levels[0] = image;
    skybox->generateMipmaps(Mipmap<RGBA>::Quality::box);
}

namespace {
// The float's unbiased exponent plus its mantissa read in [1, 2) minus 1.
float log2approx(float f) {
    // Reads the bits of the float through memcpy. For f = 6 the exponent is 2 and the mantissa
    // 1.5, giving 2.5 where the true log2 is about 2.585. For f = 1 the result is exactly 0.
    uint32_t bits;
    memcpy(&bits, &f, 4);
    const int32_t exponent = int32_t((bits >> 23) & 255u) - 127;
    const uint32_t mbits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float mantissa;
    memcpy(&mantissa, &mbits, 4);
    return float(exponent) + (mantissa - 1.0f);
}
}  // namespace

// Does nothing without a skybox. Otherwise it reflects a view ray about each pixel's normal and
// samples the skybox at a mip level chosen from the material and the curvature. The sample is
// added into the accumulator, weighted by the diffuse colour.
__attribute__((flatten)) void PassSkyboxReflections::render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept {
    if (skybox == nullptr) return;
    const OwnedImage<RGBA>& diffuse = buffers->diffuseMap->level(0);
    const OwnedImage<RGBA>& material = buffers->materialMap->level(0);
    OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    const OwnedImage<RGBf32>& normals = buffers->normalBuffers[size_t(threadIndex)];
    const OwnedImage<Lf32>& curvatures = buffers->curvatureBuffers[size_t(threadIndex)];
    // W and H are the whole map's size, so the view ray depends on the pixel's place in the map,
    // not in the tile.
    const float W = float(diffuse.width), H = float(diffuse.height);
    const float SW = float(skybox->level(0).width), SH = float(skybox->level(0).height);
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        const RGBA* c = rowOf(diffuse, y);
        const RGBA* m = rowOf(material, y);
        const RGBf32* n = rowOf(normals, y - tile.min.y) - tile.min.x;
        const Lf32* k = rowOf(curvatures, y - tile.min.y) - tile.min.x;
        RGBAf32* acc = rowOf(accum, y - tile.min.y) - tile.min.x;
        for (int32_t x = tile.min.x; x < tile.max.x; ++x) {
            // The eye vector points from the pixel to a viewer one unit in front of the map's
            // centre. At the centre pixel it is (0, 0, 1).
            const float ex = 0.5f - float(x) / W, ey = float(y) / H - 0.5f;
            const float r = invSqrt(ex * ex + ey * ey + 1.0f);
            const float eyeX = ex * r, eyeY = ey * r, eyeZ = r;
            const RGBf32 N = n[x];
            const float d = N.r * eyeX + N.g * eyeY + N.b * eyeZ;
            // Only x and y of the reflection are needed. A flat normal at the centre gives (0, 0),
            // which samples the skybox centre: (SW − 1)/2 + 0.5 = SW/2.
            const float rx = eyeX - 2.0f * d * N.r, ry = eyeY - 2.0f * d * N.g;
            // The blur level grows with the material's red channel and with half the approximate
            // log2 of a curvature term. Zero curvature adds log2approx(1) = 0.
            const float level =
                float(m[x].r) * 0.023529412f + 0.5f * log2approx(k[x].l * SW * SH * 0.00001f + 1.0f);
            const Vector4f p = skybox->linearMipmapSample(level, (0.5f - 0.5f * rx) * (SW - 1.0f) + 0.5f,
                                                          (0.5f * ry + 0.5f) * (SH - 1.0f) + 0.5f);
            // The weight is green/255 × amount/255, so green 255 with amount 255 gives 1. All four
            // channels are accumulated, alpha included.
            const float kk = float(m[x].g) / 255.0f * amount / 255.0f;
            const F4 cf = pixelToF4(c[x]) * kInv255;
            acc[x].r += kk * p[0] * cf[0];
            acc[x].g += kk * p[1] * cf[1];
            acc[x].b += kk * p[2] * cf[2];
            acc[x].a += kk * p[3] * cf[3];
        }
    }
}

// --- 8. Tone map and store ------------------------------------------------

__attribute__((flatten)) void PassClampAndConvertTo8bit::render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept {
    const OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    // The output is indexed in map coordinates, while the accumulator is indexed from the tile's
    // corner.
    const ImageRef<RGBA>& out = *buffers->outputBuf;
    const F4 T = splat(threshold);
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        const RGBAf32* acc = rowOf(accum, y - tile.min.y);
        RGBA* o = out.row(y) + tile.min.x;
        for (int32_t i = 0; i < tile.width(); ++i) {
            const F4 a = load<F4>(&acc[i].r);
            const F4 over = vmax(a - T, F4{});
            // The luminance-weighted excess over the threshold, times ratio/3. The same value is
            // added to every channel, which spreads bright colours toward white.
            const float e = (0.212655f * over[0] + 0.715158f * over[1] + 0.072187f * over[2]) * ratio / 3.0f;
            F4 v = (a + e) * 255.99f;
            // Truncation saturated to 0..255 (NaN gives 0): clamping first
            // keeps the conversion defined and truncates to the same value.
            v = v > 0.0f ? v : F4{};
            v = v < 255.0f ? v : splat(255.0f);
            const I4 q = __builtin_convertvector(v, I4);
#if defined(__SSE2__)
            const __m128i w16 = _mm_packs_epi32(__m128i(q), __m128i(q));  // 0..255 pass both packs unchanged
            // Packing saturates to bytes, so the low 32 bits hold the four channels in order.
            // OR-ing 0xFF000000 sets the fourth byte, alpha, to 255 on these little-endian
            // targets.
            const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w16, w16))) | 0xFF000000u;
            memcpy(static_cast<void*>(o + i), &word, 4);
#else
            o[i] = RGBA{uint8_t(q[0]), uint8_t(q[1]), uint8_t(q[2]), 255};
#endif
        }
    }
}

// --- The compositor ---------------------------------------------------------

namespace {
// Makes n images, one for each worker, indexed by threadIndex. They start unsized until
// resizeBuffers.
template <class P>
OwnedImageArray<P> makeImages(int32_t n) {
    OwnedImageArray<P> a;
    a.length = size_t(n);
    a.ptr = static_cast<OwnedImage<P>**>(mallocOrDie(sizeof(OwnedImage<P>*) * size_t(n)));
    for (int32_t i = 0; i < n; ++i) a.ptr[i] = mallocNew<OwnedImage<P>>();
    return a;
}

// Leaves the array empty, so a second call frees nothing.
template <class P>
void destroyImages(OwnedImageArray<P>& a) {
    for (size_t i = 0; i < a.length; ++i) destroyAndFree(a.ptr[i]);
    free(a.ptr);
    a.ptr = nullptr;
    a.length = 0;
}
}  // namespace

// There is one worker, with one image of each kind, when there is no pool. Normals are computed
// first because the later passes read them, and tone mapping comes last because it writes the
// output from the accumulator. The named pass pointers are kept for the setters below.
PBRCompositor::PBRCompositor(const CompositorCreationContext& context) noexcept : MultipassCompositor(context) {
    const int32_t n = context.threadPool != nullptr ? context.threadPool->numThreads() : 1;
    _normals = makeImages<RGBf32>(n);
    _accums = makeImages<RGBAf32>(n);
    _curvatures = makeImages<Lf32>(n);
    addPass(mallocNew<PassComputeNormal>(n));
    addPass(_ambient = mallocNew<PassAmbientOcclusion>(n));
    addPass(_oblique = mallocNew<PassObliqueShadowLight>(n));
    addPass(_directional = mallocNew<PassDirectionalLight>(n));
    addPass(_specular = mallocNew<PassSpecularLight>(n));
    addPass(_skybox = mallocNew<PassSkyboxReflections>(n));
    addPass(mallocNew<PassEmissiveContribution>(n));
    addPass(_clamp = mallocNew<PassClampAndConvertTo8bit>(n));
}

PBRCompositor::~PBRCompositor() {
    destroyImages(_normals);
    destroyImages(_accums);
    destroyImages(_curvatures);
}

// The per-worker images are only as large as the largest tile, because every pass indexes them
// from the tile's corner. GUIGraphics::doResize passes 64 for both.
void PBRCompositor::resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) {
    MultipassCompositor::resizeBuffers(width, height, areaMaxWidth, areaMaxHeight);
    for (size_t i = 0; i < _accums.length; ++i) {
        _normals[i].size(areaMaxWidth, areaMaxHeight, 0, 0, 1);
        _accums[i].size(areaMaxWidth, areaMaxHeight, 0, 0, 16);
        _curvatures[i].size(areaMaxWidth, areaMaxHeight, 0, 0, 1);
    }
}

// buffers.outputBuf points at the by-value parameter output, so it is valid only while this call
// runs.
void PBRCompositor::compositeTile(ImageRef<RGBA> output, const Box* areas, size_t numAreas, Mipmap<RGBA>* diffuseMap,
                                  Mipmap<RGBA>* materialMap, Mipmap<L16>* depthMap, IProfiler*) {
    CompositorPassBuffers buffers;
    buffers.outputBuf = &output;
    buffers.diffuseMap = diffuseMap;
    buffers.materialMap = materialMap;
    buffers.depthMap = depthMap;
    buffers.normalBuffers = _normals;
    buffers.accumBuffers = _accums;
    buffers.curvatureBuffers = _curvatures;
    runTiles(buffers, areas, numAreas);
}

// Zeroes this worker's accumulator for the piece, at 16 bytes per RGBAf32 pixel. The passes only
// ever add into it, so leftovers from the previous tile would otherwise leak in.
void PBRCompositor::beforePasses(int32_t threadIndex, Box piece) noexcept {
    OwnedImage<RGBAf32>& acc = _accums[size_t(threadIndex)];
    for (int32_t y = 0; y < piece.height(); ++y) memset(static_cast<void*>(rowOf(acc, y)), 0, size_t(piece.width()) * 16);
}

// Light 1 is the oblique shadow pass, light 2 the directional pass and light 3 the specular pass.
// Each setter only stores a field that the pass reads while rendering.
void PBRCompositor::light1Color(Vector3f c) noexcept { _oblique->color = c; }
void PBRCompositor::light2Dir(Vector3f d) noexcept { _directional->direction = d; }
void PBRCompositor::light2Color(Vector3f c) noexcept { _directional->color = c; }
void PBRCompositor::light3Dir(Vector3f d) noexcept { _specular->direction = d; }
void PBRCompositor::light3Color(Vector3f c) noexcept { _specular->color = c; }
void PBRCompositor::skyboxAmount(float a) noexcept { _skybox->amount = a; }
void PBRCompositor::ambientLight(float a) noexcept { _ambient->amount = a; }
void PBRCompositor::tonemapThreshold(float t) noexcept { _clamp->threshold = t; }
void PBRCompositor::tonemapRatio(float r) noexcept { _clamp->ratio = r; }

}  // namespace brumo
