// The lit compositor against a literal per-pixel transcription of its
// lighting formulas, on synthetic maps: pass by pass on tiles at the UI's
// edges and inside, the whole picture with one and three workers, the guard
// band around the tiles, the tile clipping, the tone map's cases and the
// setters. Normalisation, pow and exp are the ones the compositor documents
// (1/sqrt correctly rounded, the C library's powf and expf), so the
// comparisons are exact; only the flat-map case is checked against the
// rounded decimal constants with a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "brumo/core/nogc.h"
#include "brumo/core/thread.h"
#include "brumo/graphics/guarded_view.h"
#include "brumo/graphics/pngout.h"
#include "brumo/gui/compositor.h"
#include "brumo/gui/legacypbr.h"
#include "brumo/gui/compositor_scene.h"
#include "brumo/gui/passmath.h"

using namespace brumo;
using comptest::Scene;
using passmath::F4;

namespace {

enum PassIndex { kNormal, kAmbient, kOblique, kDirectional, kSpecular, kSkybox, kEmissive, kClamp, kPassCount };

struct Params {
    float ambient = 0.08125f;
    float light1[3] = {0.325f, 0.325f, 0.325f};
    float dir2[3] = {0.0f, 0.9950372f, 0.09950372f};
    float col2[3] = {0.481f, 0.481f, 0.481f};
    float dir3[3] = {0.0f, 0.9950372f, 0.09950372f};
    float col3[3] = {0.26f, 0.26f, 0.26f};
    float skyAmount = 0.52f;
    float threshold = 1.0f;
    float ratio = 0.3f;
    bool enabled[kPassCount] = {true, true, true, true, true, true, true, true};
};

struct RefPixel {
    float N[3];
    float K;
    float acc[4];
};

// ---- The literal reference, one pixel at a time --------------------------

RefPixel reference(Scene& sc, const Params& p, int x, int y, Mipmap<RGBA>* skybox) {
    RefPixel out{};
    const float W = float(sc.W), H = float(sc.H);
    auto D = [&](int xx, int yy) { return float(sc.D(xx, yy)); };
    const RGBA cp = sc.C(x, y), mp = sc.M(x, y);
    const float C[4] = {cp.r * (1.0f / 255.0f), cp.g * (1.0f / 255.0f), cp.b * (1.0f / 255.0f), cp.a * (1.0f / 255.0f)};
    const float Mr = mp.r, Mg = mp.g, Mb = mp.b;
    float* acc = out.acc;
    auto addColour = [&](float k, const float* colour) {
        for (int c = 0; c < 3; ++c) acc[c] += k * colour[c] * C[c];
    };

    // 1. Normal and curvature.
    auto s = [&](int i, int j) { return D(x + i, y + j) * 0.00021482276f; };
    const float gx = 0.03660695f * (s(-1, -1) + s(-1, 1)) + 0.11811553f * s(-1, 0) -
                     0.03660695f * (s(1, -1) + s(1, 1)) - 0.11811553f * s(1, 0);
    const float gy = 0.03660695f * (s(-1, 1) + s(1, 1)) + 0.11811553f * s(0, 1) -
                     0.03660695f * (s(-1, -1) + s(1, -1)) - 0.11811553f * s(0, -1);
    const float r = 1.0f / std::sqrt(gx * gx + gy * gy + 0.14642778f);
    const float N[3] = {gx * r, gy * r, 0.38265884f * r};
    float v = 0, h = 0;
    for (int i = -1; i <= 1; ++i) v += (D(x + i, y - 1) + D(x + i, y + 1) - 2 * D(x + i, y)) / 256.0f;
    for (int j = -1; j <= 1; ++j) h += (D(x - 1, y + j) + D(x + 1, y + j) - 2 * D(x, y + j)) / 256.0f;
    const float K = v * v + h * h;
    std::copy(N, N + 3, out.N);
    out.K = K;

    // 2. Ambient occlusion.
    if (p.enabled[kAmbient]) {
        float b[5];
        for (int L = 1; L <= 4; ++L) b[L] = sc.depth.linearSample(L, x + 0.5f, y + 0.5f)[0];
        const float o = std::clamp((D(x, y) - 0.25f * (b[1] + b[2] + b[3] + b[4]) + 23040.0f) / 23040.0f, 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) acc[c] += p.ambient * o * C[c];
        acc[3] += p.ambient * o * C[3];
    }
    // 3. Oblique shadow light.
    if (p.enabled[kOblique]) {
        const int d = sc.D(x, y);
        float sum = 0, w = 1;
        const float weights[10] = {0.78f,      0.6084f,    0.474552f,   0.37015057f, 0.28871745f,
                                   0.2251996f, 0.1756557f, 0.13701144f, 0.10686892f, 0.08335776f};
        for (int k = 1; k <= 10; ++k) {
            const int yk = std::max(y - k, 0);
            const float a =
                std::clamp(1 + float(d + k - sc.D(std::min(x + k, sc.W - 1), yk)) / 15360.0f, 0.0f, 1.0f);
            const float bk = std::clamp(1 + float(d + k - sc.D(std::max(x - k, 0), yk)) / 15360.0f, 0.0f, 1.0f);
            sum += weights[k - 1] * (a + 0.7f * bk);
            w *= 0.78f;
            EXPECT_NEAR(w, weights[k - 1], 1e-7f);  // the listed weights are 0.78^k
        }
        addColour(0.18100029f * sum, p.light1);
    }
    // 4. Directional light.
    if (p.enabled[kDirectional]) {
        const float t = 0.24f - 0.5f * Mr / 255.0f;
        const float l = ((N[0] * p.dir2[0] + N[1] * p.dir2[1] + N[2] * p.dir2[2]) * 0.5f + 0.5f - t) / (1.0f - t);
        addColour(l, p.col2);
    }
    // Eye vector of passes 5 and 6.
    const float ex = 0.5f - x / W, ey = y / H - 0.5f;
    const float re = 1.0f / std::sqrt(ex * ex + ey * ey + 1.0f);
    const float eye[3] = {ex * re, ey * re, 1.0f * re};
    // 5. Specular light.
    if (p.enabled[kSpecular]) {
        float hv[3] = {eye[0] + p.dir3[0], eye[1] + p.dir3[1], eye[2] + p.dir3[2]};
        const float rh = 1.0f / std::sqrt(hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2]);
        for (float& c : hv) c *= rh;
        const float c = std::max(N[0] * hv[0] + N[1] * hv[1] + N[2] * hv[2], 0.001f);
        const float e = std::exp((1 - mp.r / 255.0f) * 5.5f) * 0.8f * 2.8f;
        const float e2 = e / (K * e * 0.00004f + 1);
        const float line1 = passmath::powApprox(c, e2), line3 = (e2 + 1) / (e + 1);
        const float sp = (1 - 0.5f * Mg / 255.0f) * (1 - Mr / 255.0f) * 10 * line1 * line3 * Mb / 255.0f;
        addColour(sp, p.col3);
    }
    // 6. Skybox reflections.
    if (p.enabled[kSkybox] && skybox != nullptr) {
        const float SW = float(skybox->level(0).width), SH = float(skybox->level(0).height);
        const float d = N[0] * eye[0] + N[1] * eye[1] + N[2] * eye[2];
        const float rx = eye[0] - 2 * d * N[0], ry = eye[1] - 2 * d * N[1];
        const float f = K * SW * SH * 0.00001f + 1;
        const float log2approx = float(std::ilogb(f)) + (std::ldexp(f, -std::ilogb(f)) - 1);
        const float level = Mr * 0.023529412f + 0.5f * log2approx;
        const Vector4f s4 = skybox->linearMipmapSample(level, (0.5f - 0.5f * rx) * (SW - 1) + 0.5f,
                                                       (0.5f * ry + 0.5f) * (SH - 1) + 0.5f);
        const float k = (Mg / 255.0f) * p.skyAmount / 255.0f;
        for (int c = 0; c < 4; ++c) acc[c] += k * s4[c] * C[c];
    }
    // 7. Emissive contribution.
    if (p.enabled[kEmissive]) {
        const Vector4f e1 = sc.diffuse.linearSample(1, x + 0.5f, y + 0.5f);
        const Vector4f e2 = sc.diffuse.linearSample(2, x + 0.5f, y + 0.5f);
        const Vector4f e3 = sc.diffuse.linearSample(3, x + 0.5f, y + 0.5f);
        const Vector4f e4 = sc.diffuse.cubicSample(4, x + 0.5f, y + 0.5f);
        const Vector4f e5 = sc.diffuse.cubicSample(5, x + 0.5f, y + 0.5f);
        const float n = (BLUE_NOISE_16x16[(x % 16) * 16 + (y % 16)] - 127.5f) * 0.003f + 1;
        for (int c = 0; c < 4; ++c) acc[c] += 0.00134f * (e1[c] + e2[c] + e3[c] + e4[c] + n * e5[c]);
    }
    return out;
}

RGBA toneMap(const float acc[4], float T, float R) {
    float over[3];
    for (int c = 0; c < 3; ++c) over[c] = std::max(acc[c] - T, 0.0f);
    const float e = (0.212655f * over[0] + 0.715158f * over[1] + 0.072187f * over[2]) * R / 3;
    uint8_t o[3];
    for (int c = 0; c < 3; ++c) {
        const double v = std::trunc(double((acc[c] + e) * 255.99f));
        o[c] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
    return RGBA{o[0], o[1], o[2], 255};
}

// ---- Helpers --------------------------------------------------------------

struct Rig {
    ThreadPool pool;
    PBRCompositor* comp;
    explicit Rig(int workers, int w, int h) : pool(workers, 0, 0) {
        CompositorCreationContext ctx;
        ctx.threadPool = &pool;
        comp = mallocNew<PBRCompositor>(ctx);
        comp->resizeBuffers(w, h, 64, 64);
    }
    ~Rig() { destroyAndFree(comp); }
    void apply(const Params& p) {
        for (int i = 0; i < kPassCount; ++i) comp->pass(size_t(i))->enabled = p.enabled[i];
    }
    void run(Scene& sc, ImageRef<RGBA> out, const std::vector<Box>& tiles) {
        comp->compositeTile(out, tiles.data(), tiles.size(), &sc.diffuse, &sc.material, &sc.depth, nullptr);
    }
};

std::vector<Box> tilesOf(int W, int H, int size) {
    std::vector<Box> t;
    for (int y = 0; y < H; y += size)
        for (int x = 0; x < W; x += size) t.push_back(Box(x, y, std::min(x + size, W), std::min(y + size, H)));
    return t;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (a == 0 && b == 0); }

Mipmap<RGBA>* makeSkyboxReference(int w, int h) {
    auto* m = mallocNew<Mipmap<RGBA>>();
    m->size(12, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m->level(0).toRef().row(y)[x] = RGBA{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x ^ y) * 7), 200};
    m->generateMipmaps(Mipmap<RGBA>::Quality::box);
    return m;
}

OwnedImage<RGBA>* makeSkyboxImage(int w, int h) {
    auto* img = mallocNew<OwnedImage<RGBA>>();
    img->size(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->toRef().row(y)[x] = RGBA{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x ^ y) * 7), 200};
    return img;
}

}  // namespace

// Each lighting pass alone (after the normals) against its formula, on
// tiles at the four corners, along the edges, inside, and of odd widths, so
// that the clamped reads at the UI's edges, the depth map's margins and the
// one-pixel tails after groups of four are all exercised.
TEST(PBRCompositor, EachPassMatchesItsFormulaOnEdgeAndInteriorTiles) {
    Scene sc(203, 141, 11);
    const int W = sc.W, H = sc.H;
    const std::vector<Box> tiles = {Box(0, 0, 64, 64),         Box(W - 37, H - 23, W, H), Box(W - 64, 0, W, 5),
                                    Box(0, H - 64, 14, H),     Box(70, 40, 131, 101),     Box(100, 0, 101, 1),
                                    Box(W - 1, H - 1, W, H),   Box(61, 77, 64 + 61, 64 + 77), Box(20, 30, 43, 35)};
    Mipmap<RGBA>* skyRef = makeSkyboxReference(40, 24);
    for (int only = kAmbient; only <= kEmissive; ++only) {
        Params p;
        for (int i = kAmbient; i <= kEmissive; ++i) p.enabled[i] = i == only;
        Rig rig(1, W, H);
        rig.apply(p);
        if (only == kSkybox)
            static_cast<PassSkyboxReflections*>(rig.comp->pass(kSkybox))->setSkybox(makeSkyboxImage(40, 24));
        std::vector<RGBA> out(size_t(W * H));
        ImageRef<RGBA> view{W, H, int64_t(W) * 4, out.data()};
        for (const Box& tile : tiles) {
            rig.run(sc, view, {tile});
            const OwnedImage<RGBAf32>& acc = rig.comp->accumBuffers()[0];
            const OwnedImage<RGBf32>& nb = rig.comp->normalBuffers()[0];
            const OwnedImage<Lf32>& kb = rig.comp->curvatureBuffers()[0];
            int mismatches = 0;
            for (int y = tile.min.y; y < tile.max.y; ++y) {
                for (int x = tile.min.x; x < tile.max.x; ++x) {
                    const RefPixel ref = reference(sc, p, x, y, skyRef);
                    const RGBAf32 a = acc.toRef().row(y - tile.min.y)[x - tile.min.x];
                    const RGBf32 n = nb.toRef().row(y - tile.min.y)[x - tile.min.x];
                    const float k = kb.toRef().row(y - tile.min.y)[x - tile.min.x].l;
                    const bool ok = sameBits(a.r, ref.acc[0]) && sameBits(a.g, ref.acc[1]) &&
                                    sameBits(a.b, ref.acc[2]) && sameBits(a.a, ref.acc[3]) &&
                                    sameBits(n.r, ref.N[0]) && sameBits(n.g, ref.N[1]) && sameBits(n.b, ref.N[2]) &&
                                    sameBits(k, ref.K) && out[size_t(y * W + x)] == toneMap(ref.acc, 1.0f, 0.3f);
                    if (!ok && ++mismatches <= 3)
                        ADD_FAILURE() << "pass " << rig.comp->pass(size_t(only))->name() << " at (" << x << ", " << y
                                      << "): acc " << a.r << " " << a.g << " " << a.b << " " << a.a << " ref "
                                      << ref.acc[0] << " " << ref.acc[1] << " " << ref.acc[2] << " " << ref.acc[3]
                                      << " N " << n.r << " " << n.g << " " << n.b << " ref " << ref.N[0] << " "
                                      << ref.N[1] << " " << ref.N[2] << " K " << k << " ref " << ref.K;
                }
            }
        }
    }
    destroyAndFree(skyRef);
}

// The whole picture with every pass: one worker and three give the same
// bytes, equal to the reference; non-default light settings reach their
// passes through the setters.
// A map too small for the deepest levels (30 x 9: four levels each) has
// the samplers fall back to the last level there is; smooth ground takes
// the shadow pass's short way where nothing rises.
class WholePicture : public ::testing::TestWithParam<std::tuple<int, int, bool>> {};

TEST_P(WholePicture, MatchesReferenceWithOneOrThreeWorkers) {
    Scene sc(std::get<0>(GetParam()), std::get<1>(GetParam()), 5, std::get<2>(GetParam()));
    const int W = sc.W, H = sc.H;
    Params def;
    Params custom;
    const float l1[3] = {0.5f, 0.2f, 0.1f}, d2[3] = {0.6f, 0.0f, 0.8f}, c2[3] = {0.3f, 0.6f, 0.2f},
                d3[3] = {-0.6f, 0.64f, 0.48f}, c3[3] = {0.9f, 0.1f, 0.4f};
    std::copy(l1, l1 + 3, custom.light1);
    std::copy(d2, d2 + 3, custom.dir2);
    std::copy(c2, c2 + 3, custom.col2);
    std::copy(d3, d3 + 3, custom.dir3);
    std::copy(c3, c3 + 3, custom.col3);
    custom.ambient = 0.3f;
    custom.threshold = 0.7f;
    custom.ratio = 0.9f;
    for (const Params* p : {&def, &custom}) {
        std::vector<RGBA> expected(size_t(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const RefPixel ref = reference(sc, *p, x, y, nullptr);
                expected[size_t(y * W + x)] = toneMap(ref.acc, p->threshold, p->ratio);
            }
        for (int workers : {1, 3}) {
            Rig rig(workers, W, H);
            if (p == &custom) {
                rig.comp->light1Color(Vector3f{{l1[0], l1[1], l1[2]}});
                rig.comp->light2Dir(Vector3f{{d2[0], d2[1], d2[2]}});
                rig.comp->light2Color(Vector3f{{c2[0], c2[1], c2[2]}});
                rig.comp->light3Dir(Vector3f{{d3[0], d3[1], d3[2]}});
                rig.comp->light3Color(Vector3f{{c3[0], c3[1], c3[2]}});
                rig.comp->ambientLight(0.3f);
                rig.comp->tonemapThreshold(0.7f);
                rig.comp->tonemapRatio(0.9f);
                rig.comp->skyboxAmount(0.9f);  // no skybox: changes nothing
            }
            std::vector<RGBA> out(size_t(W * H));
            rig.run(sc, ImageRef<RGBA>{W, H, int64_t(W) * 4, out.data()}, tilesOf(W, H, 64));
            int bad = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (!(out[i] == expected[i]) && ++bad <= 3)
                    ADD_FAILURE() << workers << " workers, pixel (" << i % size_t(W) << ", " << i / size_t(W)
                                  << ")";
            EXPECT_EQ(bad, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PBRCompositor, WholePicture,
                         ::testing::Values(std::make_tuple(203, 141, true), std::make_tuple(30, 9, true),
                                           std::make_tuple(203, 141, false)));

// A depth map laid out without margins: the edge pixels are repeated, which
// is what the replicated margins hold, so the picture is the same.
TEST(PBRCompositor, DepthWithoutMarginsRepeatsTheEdges) {
    Scene sc(90, 70, 13);
    std::vector<RGBA> with(size_t(sc.W * sc.H)), without(size_t(sc.W * sc.H));
    Rig rig(2, sc.W, sc.H);
    rig.run(sc, ImageRef<RGBA>{sc.W, sc.H, int64_t(sc.W) * 4, with.data()}, tilesOf(sc.W, sc.H, 64));
    std::vector<uint16_t> copy;
    for (int y = 0; y < sc.H; ++y)
        for (int x = 0; x < sc.W; ++x) copy.push_back(sc.D(x, y));
    sc.depth.level(0).size(sc.W, sc.H, 0, 0, 1);
    for (int y = 0; y < sc.H; ++y)
        for (int x = 0; x < sc.W; ++x) sc.D(x, y) = copy[size_t(y * sc.W + x)];
    rig.run(sc, ImageRef<RGBA>{sc.W, sc.H, int64_t(sc.W) * 4, without.data()}, tilesOf(sc.W, sc.H, 64));
    EXPECT_TRUE(with == without);
}

// Only the pixels of the given tiles change: a checkerboard of tiles into a
// guarded view leaves the other tiles, and the guard band, untouched. An
// empty tile, a tile reaching past the UI and a tile larger than the
// largest tile (split into pieces) give the same picture as the plain tiles.
TEST(PBRCompositor, WritesOnlyInsideItsTilesAndClipsOrSplitsOddTiles) {
    Scene sc(203, 141, 9);
    const int W = sc.W, H = sc.H;
    const RGBA fill{9, 8, 7, 6};
    graphicstest::GuardedView full(W, H, fill, 8);
    graphicstest::GuardedView part(W, H, fill, 8);
    Rig rig(3, W, H);
    const std::vector<Box> all = tilesOf(W, H, 32);
    rig.run(sc, full.view(), all);
    std::vector<Box> some;
    for (size_t i = 0; i < all.size(); ++i)
        if ((all[i].min.x / 32 + all[i].min.y / 32) % 2 == 0) some.push_back(all[i]);
    some.push_back(Box(50, 50, 50, 90));  // empty
    rig.run(sc, part.view(), some);
    EXPECT_TRUE(part.guardIntact());
    EXPECT_TRUE(full.guardIntact());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = ((x / 32) + (y / 32)) % 2 == 0;
            const RGBA want = inside ? full.at(x, y) : fill;
            ASSERT_EQ(part.at(x, y), want) << "(" << x << ", " << y << ")";
        }

    // One tile over the whole UI and beyond its right and bottom edges.
    graphicstest::GuardedView big(W, H, fill, 8);
    rig.run(sc, big.view(), {Box(0, 0, W + 50, H + 9)});
    EXPECT_TRUE(big.guardIntact());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(big.at(x, y), full.at(x, y)) << "(" << x << ", " << y << ")";
}

// A flat depth map: normal (0, 0, 1), curvature 0, full ambient light and
// no oblique shadow, up to the rounding of the decimal constants.
TEST(PBRCompositor, FlatDepthGivesUpNormalsFullAmbientAndNoShadow) {
    Scene sc(70, 70, 3);
    for (int y = 0; y < sc.H; ++y)
        for (int x = 0; x < sc.W; ++x) sc.D(x, y) = 31000;
    sc.regenerate();
    Params p;
    for (int i = kAmbient; i <= kEmissive; ++i) p.enabled[i] = false;
    for (int only : {kAmbient, kOblique}) {
        p.enabled[kAmbient] = only == kAmbient;
        p.enabled[kOblique] = only == kOblique;
        Rig rig(1, sc.W, sc.H);
        rig.apply(p);
        std::vector<RGBA> out(size_t(sc.W * sc.H));
        const Box tile(3, 0, 67, 64);
        rig.run(sc, ImageRef<RGBA>{sc.W, sc.H, int64_t(sc.W) * 4, out.data()}, {tile});
        for (int y = tile.min.y; y < tile.max.y; ++y)
            for (int x = tile.min.x; x < tile.max.x; ++x) {
                const RGBf32 n = rig.comp->normalBuffers()[0].toRef().row(y)[x - 3];
                EXPECT_NEAR(n.r, 0.0f, 1e-6f);
                EXPECT_NEAR(n.g, 0.0f, 1e-6f);
                EXPECT_NEAR(n.b, 1.0f, 1e-6f);
                EXPECT_EQ(rig.comp->curvatureBuffers()[0].toRef().row(y)[x - 3].l, 0.0f);
                const RGBAf32 a = rig.comp->accumBuffers()[0].toRef().row(y)[x - 3];
                const RGBA c = sc.C(x, y);
                const float k = only == kAmbient ? 0.08125f : 0.325f;  // o = 1, or l = 1 times light 1
                EXPECT_NEAR(a.r, k * c.r / 255.0f, 1e-6f);
                EXPECT_NEAR(a.b, k * c.b / 255.0f, 1e-6f);
                EXPECT_NEAR(a.a, only == kAmbient ? k * c.a / 255.0f : 0.0f, 1e-6f);
            }
    }
}

// The tone map's cases: spill of one channel over the threshold into all
// three, negative and huge values saturating, alpha always 255.
TEST(PassClampAndConvertTo8bit, SpillsAboveThresholdAndSaturates) {
    struct Case {
        float acc[4];
        RGBA want;
    } cases[] = {
        {{1.2f, 0.0f, 0.0f, 0.3f}, {255, 1, 1, 255}},
        {{-0.5f, -3.0f, -1e30f, 0.0f}, {0, 0, 0, 255}},
        {{0.5f, 1e30f, 0.25f, 1.0f}, {255, 255, 255, 255}},
        {{0.5f, 0.999f, 0.0f, 0.0f}, {127, 255, 0, 255}},
        {{std::nanf(""), 0.1f, 0.2f, 0.0f}, {0, 25, 51, 255}},
    };
    OwnedImage<RGBAf32> acc;
    acc.size(5, 1, 0, 0, 16);
    for (int i = 0; i < 5; ++i) memcpy(&acc.toRef().row(0)[i], cases[i].acc, 16);
    OwnedImage<RGBAf32>* accs[1] = {&acc};
    std::vector<RGBA> out(7, RGBA{1, 2, 3, 4});
    ImageRef<RGBA> view{5, 1, 28, out.data() + 1};
    CompositorPassBuffers b;
    b.outputBuf = &view;
    b.accumBuffers = OwnedImageArray<RGBAf32>{1, accs};
    PassClampAndConvertTo8bit pass(1);
    pass.render(0, Box(0, 0, 5, 1), &b);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[size_t(i + 1)], cases[i].want) << "case " << i;
        if (!std::isnan(cases[i].acc[0])) {
            EXPECT_EQ(out[size_t(i + 1)], toneMap(cases[i].acc, 1.0f, 0.3f));
        }
    }
    EXPECT_EQ(out[0], (RGBA{1, 2, 3, 4}));
    EXPECT_EQ(out[6], (RGBA{1, 2, 3, 4}));
}

// The pass list: eight passes in order, named, on the pool's worker count;
// the specular exponent table runs from about 548 down to 2.24.
TEST(PBRCompositor, BuildsItsEightPassesInOrder) {
    Rig rig(2, 10, 10);
    const char* names[] = {"PassComputeNormal",       "PassAmbientOcclusion", "PassObliqueShadowLight",
                           "PassDirectionalLight",    "PassSpecularLight",    "PassSkyboxReflections",
                           "PassEmissiveContribution", "PassClampAndConvertTo8bit"};
    ASSERT_EQ(rig.comp->numPasses(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(rig.comp->pass(i)->name(), names[i]);
        EXPECT_EQ(rig.comp->pass(i)->numThreads, 2);
        EXPECT_TRUE(rig.comp->pass(i)->enabled);
    }
    EXPECT_EQ(rig.comp->accumBuffers().length, 2u);
    const auto* specular = static_cast<const PassSpecularLight*>(rig.comp->pass(kSpecular));
    EXPECT_NEAR(specular->exponentTable[0], 548.1f, 0.1f);
    EXPECT_FLOAT_EQ(specular->exponentTable[255], 0.8f * 2.8f);
    EXPECT_EQ(rig.comp->threadPool(), &rig.pool);
}

// A picture to look at: the synthetic discs and bevels, composited.
TEST(PBRCompositor, WritesALookablePicture) {
    Scene sc(480, 320, 21);
    Rig rig(3, sc.W, sc.H);
    std::vector<RGBA> out(size_t(sc.W * sc.H));
    const ImageRef<RGBA> view{sc.W, sc.H, int64_t(sc.W) * 4, out.data()};
    rig.run(sc, view, tilesOf(sc.W, sc.H, 64));
    savePNG(view, "compositor_discs");
    std::vector<RGBA> diffuse(out.size());
    for (int y = 0; y < sc.H; ++y)
        for (int x = 0; x < sc.W; ++x) diffuse[size_t(y * sc.W + x)] = RGBA{sc.C(x, y).r, sc.C(x, y).g, sc.C(x, y).b, 255};
    savePNG(ImageRef<RGBA>{sc.W, sc.H, int64_t(sc.W) * 4, diffuse.data()}, "compositor_discs_diffuse");
    for (const RGBA& p : out) ASSERT_EQ(p.a, 255);
}

// The specular pass's pow against the C library's over the range the pass
// uses (bases 0.001 to 1, exponents up to the table's 548): within one unit
// in the last place, and nearly always the same float.
TEST(PassMath, PowWithinOneUlpOfTheLibrary) {
    int differing = 0, total = 0;
    for (float x = 0.001f; x <= 1.0f; x = x * 1.013f + 1e-5f) {
        for (float y : {0.0f, 1e-4f, 0.37f, 1.0f, 2.24f, 7.5f, 33.3f, 100.0f, 260.1f, 548.1f}) {
            const float want = std::pow(x, y), got = passmath::powApprox(x, y);
            ++total;
            if (want == got) continue;
            ++differing;
            if (want < 1e-37f) {  // denormal and underflowing results: absolute
                EXPECT_NEAR(got, want, 1e-44f) << x << "^" << y;
            } else {
                EXPECT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, 0.0f) - want)) << x << "^" << y;
            }
        }
    }
    EXPECT_LT(differing * 100, total) << "more than 1% of the results differ from the C library's";
    const F4 xs{0.5f, 0.9f, 0.001f, 1.0f}, ys{2.0f, 548.1f, 3.0f, 77.0f};
    const F4 v = passmath::powApprox(xs, ys);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], passmath::powApprox(xs[i], ys[i]));
}
