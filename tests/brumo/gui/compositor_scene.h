// Synthetic PBR maps for the compositor's tests and benchmark: lit discs
// (domes and bevelled buttons) on a textured background, with per-pixel
// jitter in every map so that each formula sees varied input, and the
// mipmap levels made the way the frame pipeline makes them.
#pragma once

#include <cmath>
#include <cstdint>

#include "brumo/graphics/mipmap.h"

namespace comptest {

struct Scene {
    int W = 0, H = 0;
    brumo::Mipmap<brumo::RGBA> diffuse;   // 6 levels
    brumo::Mipmap<brumo::RGBA> material;  // 1 level
    brumo::Mipmap<brumo::L16> depth;      // 5 levels, level 0 with margins

    brumo::RGBA& C(int x, int y) { return diffuse.level(0).toRef().row(y)[x]; }
    brumo::RGBA& M(int x, int y) { return material.level(0).toRef().row(y)[x]; }
    // Level 0 of the depth map, margins included (x in -1..W+1, y in -1..H).
    uint16_t& D(int x, int y) { return depth.level(0).toRef().row(y)[x].l; }

    // `jitter` false: smooth ground between the discs (flat depth, one
    // material), as a panel of an editor has; true: every pixel jittered.
    Scene(int width, int height, uint32_t seed, bool jitter = true) : W(width), H(height) {
        diffuse.size(5, W, H);
        material.size(0, W, H);
        depth.size(4, W, H);
        depth.level(0).size(W, H, 1, 2, 1);
        uint32_t s = seed;
        auto rnd = [&s]() {
            s = s * 1664525u + 1013904223u;
            return s >> 8;
        };
        struct Disc {
            float cx, cy, r, height;
            bool bevel;
            brumo::RGBA colour, mat;
        };
        Disc discs[7];
        for (int i = 0; i < 7; ++i) {
            Disc& d = discs[i];
            d.cx = float(rnd() % unsigned(W));
            d.cy = float(rnd() % unsigned(H));
            d.r = float(8 + rnd() % unsigned(W / 5 + 1));
            d.height = float(4000 + rnd() % 30000);
            d.bevel = (i % 2) == 1;
            d.colour = brumo::RGBA{uint8_t(40 + rnd() % 216), uint8_t(40 + rnd() % 216), uint8_t(40 + rnd() % 216),
                                   uint8_t(i % 3 == 0 ? 255 : rnd() % 64)};
            d.mat = brumo::RGBA{uint8_t(rnd() % 256), uint8_t(rnd() % 256), uint8_t(rnd() % 256), 255};
        }
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                float h = 20000.0f + (jitter ? float(rnd() % 600) : 0.0f);
                brumo::RGBA c{uint8_t(60 + (x * 3 + y) % 40), uint8_t(62 + rnd() % 8), uint8_t(70 + (y * 2) % 30), 0};
                brumo::RGBA m{uint8_t(rnd() % 256), uint8_t(rnd() % 256), uint8_t(rnd() % 256), 255};
                if (!jitter) m = brumo::RGBA{90, 60, 40, 255};
                for (const Disc& d : discs) {
                    const float dx = float(x) - d.cx, dy = float(y) - d.cy;
                    const float q = std::sqrt(dx * dx + dy * dy) / d.r;
                    if (q >= 1.0f) continue;
                    const float dome = d.bevel ? (q < 0.75f ? 1.0f : (1.0f - q) * 4.0f) : std::sqrt(1.0f - q * q);
                    h = 20000.0f + d.height * dome + (jitter ? float(rnd() % 300) : 0.0f);
                    c = d.colour;
                    m = d.mat;
                }
                D(x, y) = uint16_t(h > 65535.0f ? 65535.0f : h);
                C(x, y) = c;
                M(x, y) = m;
            }
        }
        regenerate();
    }

    // The margins and levels of the depth and diffuse maps, as the frame
    // pipeline makes them.
    void regenerate() {
        using QR = brumo::Mipmap<brumo::RGBA>::Quality;
        using QL = brumo::Mipmap<brumo::L16>::Quality;
        depth.level(0).replicateBordersTouching(brumo::Box(0, 0, W, H));
        for (int k = 1; k < depth.numLevels(); ++k)
            depth.generateLevel(k, k <= 2 ? QL::box : QL::cubic,
                                brumo::Box(0, 0, depth.level(k).width, depth.level(k).height));
        for (int k = 1; k < diffuse.numLevels(); ++k)
            diffuse.generateLevel(k, k == 1 ? QR::boxAlphaCovIntoPremul : QR::cubic,
                                  brumo::Box(0, 0, diffuse.level(k).width, diffuse.level(k).height));
    }
};

}  // namespace comptest
