// PBR maps for drawing hooks under test: a w x h view of each pixel type
// inside a buffer with a guard band on every side, so a test can compare
// every pixel (guard included) with a snapshot and tell exactly which ones
// a hook wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brumo/graphics/box.h"
#include "brumo/graphics/image.h"

namespace pbrtest {

using namespace brumo;

template <class P>
struct GuardedMap {
    int w, h, g;
    std::vector<P> buffer;
    GuardedMap(int width, int height, P fill, int guard = 3)
        : w(width), h(height), g(guard), buffer(size_t((width + 2 * guard) * (height + 2 * guard)), fill) {}
    P& at(int x, int y) { return buffer[size_t((y + g) * (w + 2 * g) + x + g)]; }
    ImageRef<P> view() {
        ImageRef<P> v;
        v.width = w;
        v.height = h;
        v.pitch = int64_t(w + 2 * g) * int64_t(sizeof(P));
        v.pixels = &at(0, 0);
        return v;
    }
    // Coordinates (guard included) of every pixel that differs from `before`
    // outside the given boxes.
    std::vector<BoxPoint> changedOutside(const GuardedMap& before, const std::vector<Box>& inside) const {
        std::vector<BoxPoint> out;
        for (int y = -g; y < h + g; ++y)
            for (int x = -g; x < w + g; ++x) {
                bool in = false;
                for (const Box& b : inside)
                    in = in || (x >= b.min.x && x < b.max.x && y >= b.min.y && y < b.max.y);
                const size_t i = size_t((y + g) * (w + 2 * g) + x + g);
                if (!in && !(buffer[i] == before.buffer[i])) out.push_back(BoxPoint{x, y});
            }
        return out;
    }
};

// The three maps of the PBR layer, filled with distinct plain values.
struct PBRMaps {
    static constexpr RGBA kDiffuse{10, 20, 30, 7};
    static constexpr L16 kDepth{1234};
    static constexpr RGBA kMaterial{5, 6, 7, 8};
    GuardedMap<RGBA> diffuse;
    GuardedMap<L16> depth;
    GuardedMap<RGBA> material;
    PBRMaps(int w, int h) : diffuse(w, h, kDiffuse), depth(w, h, kDepth), material(w, h, kMaterial) {}
    // Nothing changed outside `inside` in any map, and nothing at all in
    // depth and material when `onlyDiffuse`.
    bool onlyInside(const PBRMaps& before, const std::vector<Box>& inside, bool onlyDiffuse) const {
        const std::vector<Box> none;
        return diffuse.changedOutside(before.diffuse, inside).empty() &&
               depth.changedOutside(before.depth, onlyDiffuse ? none : inside).empty() &&
               material.changedOutside(before.material, onlyDiffuse ? none : inside).empty();
    }
};

}  // namespace pbrtest
