// What the editor's three menus share: the edit road for an enumerated
// parameter, the value index under the parameter's mutex, and the pieces of
// their buffered drawing (cell fill, picture band, opacity).
//
// Threads: the edit helpers run on the window's event thread; the drawing
// helpers on the pool worker that redraws the menu's buffers.
#pragma once

#include <cstdint>

#include "brumo/client/params.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/font.h"
#include "brumo/graphics/image.h"
#include "brumo/graphics/draw.h"

namespace velto::menu {

// Number of values of p (at least 0).
inline int32_t itemCount(const brumo::IntegerParameter* p) noexcept {
    const int64_t n = int64_t(p->maxValue()) - int64_t(p->minValue()) + 1;
    return n > 0 && n <= INT32_MAX ? int32_t(n) : 0;
}

// The current value's index (value - minimum), read under the value mutex.
inline int32_t currentIndex(brumo::IntegerParameter* p) noexcept {
    p->valueMutex().lock();
    const int32_t v = p->value();
    p->valueMutex().unlock();
    return int32_t(int64_t(v) - p->minValue());
}

// One user edit of p to the plain value v (clamped to the range): begin,
// store and tell the host and the listeners, end.
inline void editTo(brumo::IntegerParameter* p, int64_t v) noexcept {
    if (v < p->minValue()) v = p->minValue();
    if (v > p->maxValue()) v = p->maxValue();
    p->beginParamEdit();
    p->setPlainFromGUI(int32_t(v));
    p->endParamEdit();
}

// The item of a menu at position pos along its cells (or rows) of the given
// size; -1 for none. A closed menu answers only on its first cell, with the
// current value's index.
inline int32_t itemAt(brumo::IntegerParameter* p, int32_t pos, int32_t cellSize, bool open) noexcept {
    const int32_t count = itemCount(p);
    if (cellSize <= 0 || count <= 0 || pos < 0) return -1;
    const int32_t cell = int32_t(float(pos) / float(cellSize));
    if (open) return cell < count ? cell : -1;
    if (cell != 0) return -1;
    const int32_t c = currentIndex(p);
    return c >= 0 && c < count ? c : -1;
}

// Blends the picture's band over box of the colour buffer, all four
// channels: d = (s x a + d x (255 - a) + 127) / 255, a the picture's alpha.
inline void blendBand(brumo::ImageRef<brumo::RGBA> dst, brumo::Box box, brumo::ImageRef<brumo::RGBA> band) noexcept {
    using brumo::RGBA;
    for (int32_t y = 0; y < box.height() && y < band.height; ++y) {
        const int32_t dy = box.min.y + y;
        if (dy < 0 || dy >= dst.height) continue;
        RGBA* d = dst.row(dy);
        const RGBA* s = band.row(y);
        for (int32_t x = 0; x < box.width() && x < band.width; ++x) {
            const int32_t dx = box.min.x + x;
            if (dx < 0 || dx >= dst.width) continue;
            const uint32_t a = s[x].a;
            auto mix = [a](uint8_t sv, uint8_t dv) { return uint8_t((sv * a + dv * (255 - a) + 127) / 255); };
            d[dx] = RGBA{mix(s[x].r, d[dx].r), mix(s[x].g, d[dx].g), mix(s[x].b, d[dx].b), mix(s[x].a, d[dx].a)};
        }
    }
}

// Sets the opacity of box (clipped to the buffer) to a.
inline void fillOpacity(brumo::ImageRef<brumo::L8> alpha, brumo::Box box, uint8_t a) noexcept {
    const brumo::Box b = box.intersection(alpha.bounds());
    for (int32_t y = b.min.y; y < b.max.y; ++y)
        for (int32_t x = b.min.x; x < b.max.x; ++x) alpha.row(y)[x] = brumo::L8{a};
}

// Fills one cell of the colour buffer and sets its opacity.
inline void fillCell(brumo::ImageRef<brumo::RGBA> color, brumo::ImageRef<brumo::L8> alpha, brumo::Box cell,
                     brumo::RGBA fill) noexcept {
    brumo::aaFillRectFloat(color, float(cell.min.x), float(cell.min.y), float(cell.max.x), float(cell.max.y), fill,
                           1.0f);
    fillOpacity(alpha, cell, fill.a);
}

// The label of item k, or null when the menu has no label for it.
inline const char* labelOf(const char* const* labels, int32_t numLabels, int32_t k) noexcept {
    return labels != nullptr && k >= 0 && k < numLabels ? labels[k] : nullptr;
}

}  // namespace velto::menu
