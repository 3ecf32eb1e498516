// The passes of the lit compositor that sample blurred mipmap levels or
// run in sweeps over per-worker lines: ambient occlusion (depth levels 1 to
// 4), specular light (three float lines per worker) and the emissive glow
// (diffuse levels 1 to 5). See legacypbr.h.
//
// The samples are those of the mipmap samplers at (x + 0.5, y + 0.5),
// computed separably per tile: first every source row the tile needs,
// interpolated along x for each tile column, then per pixel the
// interpolation along y. The operations and their order are the samplers'
// own, so the values are the same bits as sampling pixel by pixel.
#include <cmath>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/gui/legacypbr.h"
#include "brumo/gui/passmath.h"

namespace brumo {

using namespace passmath;

namespace {

template <class P>
inline P* rowOf(const OwnedImage<P>& img, int32_t y) {
    // The row address is computed from the byte pitch, with the product taken in 64 bits; callers
    // index tile-local buffers with y - tile.min.y and often subtract tile.min.x from the result
    // so absolute x indexes the row.
    return reinterpret_cast<P*>(reinterpret_cast<uint8_t*>(img.data) + int64_t(y) * img.pitch);
}

// Carves typed arrays out of a worker's float scratch, 16-byte steps.
struct Carver {
    // The cursor into the worker's scratch; each take returns it and moves it past the carved
    // array.
    float* next;
    template <class T>
    T* take(size_t count) {
        static_assert(sizeof(T) % sizeof(float) == 0 && alignof(T) <= 16, "carved types are float-sized");
        T* r = reinterpret_cast<T*>(next);
        // Rounds the advance up to a multiple of four floats (16 bytes), so every carved array
        // stays 16-byte aligned when the scratch is; 10 floats, for example, advance by (10 + 3) &
        // ~3 = 12.
        next += ((count * sizeof(T) / sizeof(float)) + 3) & ~size_t(3);
        return r;
    }
};

// Uses the same rounding as Carver::take, so the sizes given to resizeBuffers match what render
// later carves; the two must change together.
inline size_t carvedFloats(size_t count, size_t bytesEach) { return ((count * bytesEach / sizeof(float)) + 3) & ~size_t(3); }

// Rows a separable table may need for a tile of `tileHeight` rows at any
// level: bilinear spans two rows more than the tile, bicubic four.
inline size_t rowCapacity(int32_t tileHeight) { return size_t(tileHeight) + 6; }

// The rows of one level that a tile reads, each interpolated along x for
// every tile column (bilinear). Values: `lanes` floats per column.
template <class P>
struct LinearRows {
    // Maps a level-0 coordinate onto the sampled level: 2^-L, so level 2 gives 0.25.
    float scale = 1;
    // The image row held in row 0 of values; a row r is found at (r - firstRow) x tile width x
    // lanes.
    int32_t firstRow = 0;
    const OwnedImage<P>* image = nullptr;
    float* values = nullptr;
};

// The raw 16-bit depth as a float, 0..65535.
inline float channelValue(const L16& p) { return float(p.l); }

// Fills `out` for level k of `m` over `tile`: columns' taps, then the rows.
template <class P>
void buildLinearRows(const Mipmap<P>& m, int32_t k, Box tile, Carver& carver, LinearRows<P>& out) {
    // The scale, the taps and the rows all come from the level L that sampledLevel returns for the
    // requested k.
    const int32_t L = sampledLevel(m, k);
    const OwnedImage<P>& img = const_cast<Mipmap<P>&>(m).level(L);
    const int32_t tw = tile.width();
    out.scale = std::ldexp(1.0f, -L);
    out.image = &img;
    LinearTap* taps = carver.template take<LinearTap>(size_t(tw));
    // Each column's two x taps and weight are computed once and reused for every source row.
    for (int32_t i = 0; i < tw; ++i) taps[i] = linearTap(tile.min.x + i, out.scale, img.width);
    // The span runs from the upper tap of the first tile row to the lower tap of the last;
    // rowCapacity bounds how many rows the carved values can hold.
    const int32_t r0 = linearTap(tile.min.y, out.scale, img.height).i0;
    const int32_t r1 = linearTap(tile.max.y - 1, out.scale, img.height).i1;
    out.firstRow = r0;
    // RGBA rows hold four floats per column, L16 rows one.
    constexpr int lanes = std::is_same_v<P, RGBA> ? 4 : 1;
    out.values = carver.template take<float>(rowCapacity(tile.height()) * size_t(tw) * lanes);
    for (int32_t r = r0; r <= r1; ++r) {
        const P* row = rowOf(img, r);
        float* v = out.values + size_t(r - r0) * size_t(tw) * lanes;
        for (int32_t i = 0; i < tw; ++i) {
            const float fu = taps[i].f;
            if constexpr (lanes == 4) {
                // The x blend (1 - fu) x a + fu x b, kept in the sampler's order so the bits match
                // per-pixel sampling.
                store(v + 4 * i, (1 - fu) * pixelToF4(row[taps[i].i0]) + fu * pixelToF4(row[taps[i].i1]));
            } else {
                v[i] = (1 - fu) * channelValue(row[taps[i].i0]) + fu * channelValue(row[taps[i].i1]);
            }
        }
    }
}

// The rows of one diffuse level that a tile reads, each interpolated along
// x with Catmull-Rom for every tile column (four floats per column).
struct CubicRows {
    float scale = 1;
    int32_t firstRow = 0;
    const OwnedImage<RGBA>* image = nullptr;
    float* values = nullptr;
};

// Same scheme as buildLinearRows, but with four Catmull-Rom taps per column and the span running
// from tap 0 of the first tile row to tap 3 of the last.
void buildCubicRows(const Mipmap<RGBA>& m, int32_t k, Box tile, Carver& carver, CubicRows& out) {
    const int32_t L = sampledLevel(m, k);
    const OwnedImage<RGBA>& img = const_cast<Mipmap<RGBA>&>(m).level(L);
    const int32_t tw = tile.width();
    out.scale = std::ldexp(1.0f, -L);
    out.image = &img;
    CubicTap* taps = carver.take<CubicTap>(size_t(tw));
    for (int32_t i = 0; i < tw; ++i) taps[i] = cubicTap(tile.min.x + i, out.scale, img.width);
    const int32_t r0 = cubicTap(tile.min.y, out.scale, img.height).i[0];
    const int32_t r1 = cubicTap(tile.max.y - 1, out.scale, img.height).i[3];
    out.firstRow = r0;
    out.values = carver.take<float>(rowCapacity(tile.height()) * size_t(tw) * 4);
    for (int32_t r = r0; r <= r1; ++r) {
        const RGBA* row = rowOf(img, r);
        float* v = out.values + size_t(r - r0) * size_t(tw) * 4;
        for (int32_t i = 0; i < tw; ++i) {
            const CubicTap& t = taps[i];
            store(v + 4 * i, catmullRom(pixelToF4(row[t.i[0]]), pixelToF4(row[t.i[1]]), pixelToF4(row[t.i[2]]),
                                        pixelToF4(row[t.i[3]]), t.f));
        }
    }
}

// The floats one buildLinearRows call carves for the largest area: the taps, then rowCapacity rows
// of width x lanes floats.
template <class P>
size_t linearRowsFloats(int32_t areaMaxWidth, int32_t areaMaxHeight, int lanes) {
    return carvedFloats(size_t(areaMaxWidth), sizeof(LinearTap)) +
           carvedFloats(rowCapacity(areaMaxHeight) * size_t(areaMaxWidth) * size_t(lanes), sizeof(float));
}

// The floats one buildCubicRows call carves for the largest area, four per column.
size_t cubicRowsFloats(int32_t areaMaxWidth, int32_t areaMaxHeight) {
    return carvedFloats(size_t(areaMaxWidth), sizeof(CubicTap)) +
           carvedFloats(rowCapacity(areaMaxHeight) * size_t(areaMaxWidth) * 4, sizeof(float));
}

inline bool fitsArea(Box tile, int32_t areaMaxWidth, int32_t areaMaxHeight) {
    // render returns when the tile is empty or larger than the area the scratch was sized for.
    return tile.width() > 0 && tile.height() > 0 && tile.width() <= areaMaxWidth && tile.height() <= areaMaxHeight;
}

// The colour with a zero fourth lane.
inline F4 colourOf(const Vector3f& c) { return F4{c[0], c[1], c[2], 0.0f}; }

}  // namespace

// --- 2. Ambient occlusion ---------------------------------------------------

void PassAmbientOcclusion::resizeBuffers(int32_t, int32_t, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept {
    // Negative sizes are treated as 0.
    _areaMaxWidth = areaMaxWidth > 0 ? areaMaxWidth : 0;
    _areaMaxHeight = areaMaxHeight > 0 ? areaMaxHeight : 0;
    // Four carvings, one for each of depth levels 1 to 4.
    _scratch.resize(numThreads, 4 * linearRowsFloats<L16>(_areaMaxWidth, _areaMaxHeight, 1));
}

__attribute__((flatten)) void PassAmbientOcclusion::render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept {
    // Builds the x-interpolated rows of depth levels 1 to 4, then per row blends them along y and
    // compares them with the level-0 depth.
    if (!fitsArea(tile, _areaMaxWidth, _areaMaxHeight)) return;
    const Mipmap<L16>& depthMap = *buffers->depthMap;
    const OwnedImage<L16>& depth = const_cast<Mipmap<L16>&>(depthMap).level(0);
    const OwnedImage<RGBA>& diffuse = buffers->diffuseMap->level(0);
    OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    Carver carver{_scratch.of(threadIndex)};
    LinearRows<L16> levels[4];
    for (int k = 0; k < 4; ++k) buildLinearRows(depthMap, k + 1, tile, carver, levels[k]);
    const int32_t tw = tile.width();
    const F4 ones{1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        const float* top[4];
        const float* bottom[4];
        float fv[4];
        for (int k = 0; k < 4; ++k) {
            const LinearTap t = linearTap(y, levels[k].scale, levels[k].image->height);
            // No lane factor here, since depth rows hold one float per column; subtracting
            // tile.min.x lets the kernel index with absolute x.
            top[k] = levels[k].values + size_t(t.i0 - levels[k].firstRow) * size_t(tw) - tile.min.x;
            bottom[k] = levels[k].values + size_t(t.i1 - levels[k].firstRow) * size_t(tw) - tile.min.x;
            fv[k] = t.f;
        }
        const L16* d = rowOf(depth, y);
        const RGBA* c = rowOf(diffuse, y);
        RGBAf32* acc = rowOf(accum, y - tile.min.y) - tile.min.x;
        // forLanes calls this with a zero of the lane type T, scalar or vector; LaneTraits<T>::n
        // lanes are handled per call.
        auto kernel = [&](auto zero, int32_t x) {
            using T = decltype(zero);
            T b[4];
            for (int k = 0; k < 4; ++k) b[k] = (1 - fv[k]) * load<T>(top[k] + x) + fv[k] * load<T>(bottom[k] + x);
            const T D = toFloat(loadDepth<T>(d, x));
            // o = clamp((D - mean of the four blurred depths + 23040) / 23040, 0, 1): D equal to
            // the mean gives 1, D 23040 or more below it gives 0, so pixels lying lower than their
            // surroundings get less light.
            const T o = vmin(vmax((D - 0.25f * (b[0] + b[1] + b[2] + b[3]) + 23040.0f) / 23040.0f, T{}), T{} + 1.0f);
            // With the default amount of 0.08125 and o = 1, each of r, g and b gains 0.08125 x C.
            const T k = amount * o;
            for (int l = 0; l < LaneTraits<T>::n; ++l) addScaled(acc[x + l], lane(k, l), ones, pixelToF4(c[x + l]) * kInv255);
        };
        forLanes(tile.min.x, tile.max.x, kernel);
    }
}

// --- 5. Specular light ------------------------------------------------------

PassSpecularLight::PassSpecularLight(int32_t workerCount) noexcept : CompositorPass(workerCount) {
    // Index 0 gives exp(5.5) x 2.24, about 548.1; index 255 gives 2.24; the material's red byte
    // selects the entry.
    for (int i = 0; i < 256; ++i) exponentTable[i] = std::exp((1.0f - float(i) / 255.0f) * 5.5f) * 0.8f * 2.8f;
}

void PassSpecularLight::resizeBuffers(int32_t width, int32_t, int32_t, int32_t) noexcept {
    // The lines span the full width and are indexed by absolute x, so any tile with max.x within
    // the width fits.
    _lineWidth = width > 0 ? width : 0;
    _lines.resize(numThreads, 3 * size_t(_lineWidth));
}

__attribute__((flatten)) void PassSpecularLight::render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept {
    if (tile.max.x > _lineWidth) return;  // the lines cover the UI width only
    const OwnedImage<RGBA>& diffuse = buffers->diffuseMap->level(0);
    const OwnedImage<RGBA>& material = buffers->materialMap->level(0);
    const OwnedImage<RGBf32>& normals = buffers->normalBuffers[size_t(threadIndex)];
    const OwnedImage<Lf32>& curvatures = buffers->curvatureBuffers[size_t(threadIndex)];
    OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    float* line1 = _lines.of(threadIndex);
    float* line2 = line1 + _lineWidth;
    float* line3 = line2 + _lineWidth;
    // The view vector below uses the level-0 diffuse size to place each pixel relative to the
    // picture centre.
    const float W = float(diffuse.width), H = float(diffuse.height);
    const float dx = direction[0], dy = direction[1], dz = direction[2];
    const F4 colour = colourOf(color);
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        const RGBA* m = rowOf(material, y);
        const RGBA* c = rowOf(diffuse, y);
        const RGBf32* n = rowOf(normals, y - tile.min.y) - tile.min.x;
        const Lf32* curv = rowOf(curvatures, y - tile.min.y) - tile.min.x;
        RGBAf32* acc = rowOf(accum, y - tile.min.y) - tile.min.x;
        // The view's y component: row 0 gives -0.5, the middle row about 0.
        const float ey = float(y) / H - 0.5f;
        auto sweep1 = [&](auto zero, int32_t x) {
            using T = decltype(zero);
            using I = typename LaneTraits<T>::Int;
            I xs;
            T nx, ny, nz, K, e;
            if constexpr (LaneTraits<T>::n == 1) {
                xs = x;
                nx = n[x].r, ny = n[x].g, nz = n[x].b;
                K = curv[x].l;
                e = exponentTable[m[x].r];
            } else {
                xs = I{x, x + 1, x + 2, x + 3};
                loadNormals(n + x, nx, ny, nz);
                K = T{curv[x].l, curv[x + 1].l, curv[x + 2].l, curv[x + 3].l};
                e = T{exponentTable[m[x].r], exponentTable[m[x + 1].r], exponentTable[m[x + 2].r],
                      exponentTable[m[x + 3].r]};
            }
            // The view vector (ex, ey, 1) is normalised, the light direction added and the sum
            // normalised again into the half vector.
            const T ex = 0.5f - toFloat(xs) / W;
            const T r = invSqrt(ex * ex + ey * ey + 1.0f);
            T hx = ex * r + dx, hy = ey * r + dy, hz = r + dz;
            const T r2 = invSqrt(hx * hx + hy * hy + hz * hz);
            hx = hx * r2, hy = hy * r2, hz = hz * r2;
            // N·H is floored at 0.001 so the power in the second sweep gets a positive base.
            store(line1 + x, vmax(nx * hx + ny * hy + nz * hz, T{} + 0.001f));
            // Curvature lowers the exponent: K = 0 keeps e, while e = 548.1 with K = 100 gives
            // 548.1 / (1 + 2.1924), about 171.7.
            const T ep = e / (K * e * 0.00004f + 1.0f);
            store(line2 + x, ep);
            // (ep + 1) / (e + 1) scales the highlight by how far curvature lowered the exponent;
            // it is 1 when K = 0.
            store(line3 + x, (ep + 1.0f) / (e + 1.0f));
        };
        forLanes(tile.min.x, tile.max.x, sweep1);
        // The power runs as a separate sweep over the whole span, replacing line1 in place with
        // N·H raised to line2.
        forLanes(tile.min.x, tile.max.x, [&](auto zero, int32_t x) {
            using T = decltype(zero);
            store(line1 + x, powApprox(load<T>(line1 + x), load<T>(line2 + x)));
        });
        auto sweep3 = [&](auto zero, int32_t x) {
            using T = decltype(zero);
            const T mr = loadChannel<T>(m, x, 0), mg = loadChannel<T>(m, x, 1), mb = loadChannel<T>(m, x, 2);
            // s = (1 - 0.5 g/255) x (1 - r/255) x 10 x power x factor x b/255 from the material
            // bytes; material (0, 0, 255) gives 10 x power x factor.
            const T s = (1.0f - 0.5f * mg / 255.0f) * (1.0f - mr / 255.0f) * 10.0f * load<T>(line1 + x) *
                        load<T>(line3 + x) * mb / 255.0f;
            for (int l = 0; l < LaneTraits<T>::n; ++l)
                addScaled(acc[x + l], lane(s, l), colour, pixelToF4(c[x + l]) * kInv255);
        };
        forLanes(tile.min.x, tile.max.x, sweep3);
    }
}

// --- 7. Emissive contribution ----------------------------------------------

void PassEmissiveContribution::resizeBuffers(int32_t, int32_t, int32_t areaMaxWidth, int32_t areaMaxHeight) noexcept {
    // Negative sizes are treated as 0.
    _areaMaxWidth = areaMaxWidth > 0 ? areaMaxWidth : 0;
    _areaMaxHeight = areaMaxHeight > 0 ? areaMaxHeight : 0;
    // Three bilinear carvings for diffuse levels 1 to 3 and two Catmull-Rom carvings for levels 4
    // and 5.
    _scratch.resize(numThreads, 3 * linearRowsFloats<RGBA>(_areaMaxWidth, _areaMaxHeight, 4) +
                                    2 * cubicRowsFloats(_areaMaxWidth, _areaMaxHeight));
}

__attribute__((flatten)) void PassEmissiveContribution::render(int32_t threadIndex, Box tile, const CompositorPassBuffers* buffers) noexcept {
    // Builds the five levels' x-interpolated rows, then per pixel blends each along y and adds
    // their weighted sum.
    if (!fitsArea(tile, _areaMaxWidth, _areaMaxHeight)) return;
    const Mipmap<RGBA>& diffuseMap = *buffers->diffuseMap;
    OwnedImage<RGBAf32>& accum = buffers->accumBuffers[size_t(threadIndex)];
    Carver carver{_scratch.of(threadIndex)};
    LinearRows<RGBA> linear[3];
    CubicRows cubic[2];
    for (int k = 0; k < 3; ++k) buildLinearRows(diffuseMap, k + 1, tile, carver, linear[k]);
    for (int k = 0; k < 2; ++k) buildCubicRows(diffuseMap, k + 4, tile, carver, cubic[k]);
    const size_t tw = size_t(tile.width());
    for (int32_t y = tile.min.y; y < tile.max.y; ++y) {
        const float* top[3];
        const float* bottom[3];
        float fv[3];
        for (int k = 0; k < 3; ++k) {
            const LinearTap t = linearTap(y, linear[k].scale, linear[k].image->height);
            // These rows are indexed by the tile column i, not by absolute x, so tile.min.x is not
            // subtracted.
            top[k] = linear[k].values + size_t(t.i0 - linear[k].firstRow) * tw * 4;
            bottom[k] = linear[k].values + size_t(t.i1 - linear[k].firstRow) * tw * 4;
            fv[k] = t.f;
        }
        const float* rows[2][4];
        float cv[2];
        for (int k = 0; k < 2; ++k) {
            const CubicTap t = cubicTap(y, cubic[k].scale, cubic[k].image->height);
            for (int j = 0; j < 4; ++j) rows[k][j] = cubic[k].values + size_t(t.i[j] - cubic[k].firstRow) * tw * 4;
            cv[k] = t.f;
        }
        // Picks the noise pattern's entry for y mod 16; each pixel then adds (x mod 16) x 16.
        const uint8_t* noiseColumn = BLUE_NOISE_16x16 + (y & 15);
        RGBAf32* acc = rowOf(accum, y - tile.min.y);
        for (size_t i = 0; i < tw; ++i) {
            F4 e[5];
            for (int k = 0; k < 3; ++k) e[k] = (1 - fv[k]) * load<F4>(top[k] + 4 * i) + fv[k] * load<F4>(bottom[k] + 4 * i);
            for (int k = 0; k < 2; ++k) {
                F4 v = catmullRom(load<F4>(rows[k][0] + 4 * i), load<F4>(rows[k][1] + 4 * i),
                                  load<F4>(rows[k][2] + 4 * i), load<F4>(rows[k][3] + 4 * i), cv[k]);
                v = v >= 0.0f ? v : F4{};  // the sampler's clamp to [0, 65535], NaN to 0
                v = v > 65535.0f ? splat(65535.0f) : v;
                e[3 + k] = v;
            }
            const int32_t x = tile.min.x + int32_t(i);
            // Noise 0 gives 0.6175 and noise 255 gives 1.3825, scaling only level 5.
            const float n = (float(noiseColumn[(x & 15) * 16]) - 127.5f) * 0.003f + 1.0f;
            F4 a = load<F4>(&acc[i].r);
            // All four channels, alpha included, gain 0.00134 times the sum; five levels at 255
            // each add about 1.71.
            a = a + 0.00134f * (e[0] + e[1] + e[2] + e[3] + n * e[4]);
            store(&acc[i].r, a);
        }
    }
}

}  // namespace brumo
