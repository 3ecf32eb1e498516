// Integer rectangle of the toolkit.
//
// `Box` is half-open: it covers min.x <= x < max.x and min.y <= y < max.y,
// in whatever pixel space its user states (UI, local or view pixels). A box
// is empty when min.x == max.x or min.y == max.y; the operations here never
// build one with max below min. It lives with the pixel views because every
// drawing operation clips with it; the dirty-rectangle lists of the GUI
// build on it.
//
// Threads: plain value type, no state.
#pragma once

#include <cstdint>

namespace brumo {

struct BoxPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct Box {
    BoxPoint min;
    BoxPoint max;

    constexpr Box() noexcept = default;
    constexpr Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept : min{x0, y0}, max{x1, y1} {}

    constexpr int32_t width() const noexcept { return max.x - min.x; }
    constexpr int32_t height() const noexcept { return max.y - min.y; }
    constexpr bool empty() const noexcept { return min.x == max.x || min.y == max.y; }

    // Both corners moved by (dx, dy).
    constexpr Box translated(int32_t dx, int32_t dy) const noexcept {
        return Box(min.x + dx, min.y + dy, max.x + dx, max.y + dy);
    }

    // The common part; disjoint boxes give an empty box (never an inverted
    // one). An empty operand is returned as it is.
    constexpr Box intersection(const Box& o) const noexcept {
        if (empty()) return *this;
        if (o.empty()) return o;
        Box r(min.x > o.min.x ? min.x : o.min.x, min.y > o.min.y ? min.y : o.min.y,
              max.x < o.max.x ? max.x : o.max.x, max.y < o.max.y ? max.y : o.max.y);
        if (r.max.x < r.min.x) r.max.x = r.min.x;
        if (r.max.y < r.min.y) r.max.y = r.min.y;
        return r;
    }

    // Bounding box of both; an empty operand is ignored.
    constexpr Box expand(const Box& o) const noexcept {
        if (empty()) return o;
        if (o.empty()) return *this;
        return Box(min.x < o.min.x ? min.x : o.min.x, min.y < o.min.y ? min.y : o.min.y,
                   max.x > o.max.x ? max.x : o.max.x, max.y > o.max.y ? max.y : o.max.y);
    }

    constexpr bool contains(const Box& o) const noexcept {
        return o.min.x >= min.x && o.min.y >= min.y && o.max.x <= max.x && o.max.y <= max.y;
    }

    constexpr bool intersects(const Box& o) const noexcept { return !intersection(o).empty(); }

    constexpr bool operator==(const Box& o) const noexcept {
        return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y;
    }
};

}  // namespace brumo
