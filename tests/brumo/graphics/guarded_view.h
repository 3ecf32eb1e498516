// A w x h RGBA view inside a larger buffer with a guard band of g pixels on
// every side, filled with a marker colour, so that a test can tell whether
// drawing ever wrote outside the view it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brumo/graphics/image.h"

namespace graphicstest {

constexpr brumo::RGBA kGuard{1, 2, 3, 4};

struct GuardedView {
    int w, h, g, stride;
    std::vector<brumo::RGBA> buffer;
    GuardedView(int width, int height, brumo::RGBA fill, int guard)
        : w(width), h(height), g(guard), stride(width + 2 * guard),
          buffer(size_t((width + 2 * guard) * (height + 2 * guard)), kGuard) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = fill;
    }
    brumo::RGBA& at(int x, int y) { return buffer[size_t((y + g) * stride + x + g)]; }
    brumo::ImageRef<brumo::RGBA> view() {
        brumo::ImageRef<brumo::RGBA> v;
        v.width = w;
        v.height = h;
        v.pitch = int64_t(stride) * 4;
        v.pixels = &at(0, 0);
        return v;
    }
    bool guardIntact() {
        for (int y = -g; y < h + g; ++y)
            for (int x = -g; x < w + g; ++x)
                if ((x < 0 || y < 0 || x >= w || y >= h) && !(at(x, y) == kGuard)) return false;
        return true;
    }
};

}  // namespace graphicstest
