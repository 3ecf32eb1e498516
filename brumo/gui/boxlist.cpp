/*
 * Keeps a mutex-guarded list of dirty boxes pairwise disjoint by cutting the older boxes around
 * each new one. It also provides free passes that make any box list disjoint or cut areas into
 * tiles. The merge and removeOverlappingAreas both split a box into bands around a box inside it
 * with appendPartsOutside.
 */
#include "brumo/gui/boxlist.h"

namespace brumo {

// The mutex must be initialised before any addRect can lock it.
DirtyRectList::DirtyRectList() noexcept { _mutex.lazyThreadSafeInitialization(); }

DirtyRectList::~DirtyRectList() {
    _mutex.destroy();
    _rects.freeStorage();
}

void appendPartsOutside(const Box& e, const Box& k, Vec<Box>& out) noexcept {
    // Top and bottom span e's full width, while left and right span only k's rows, so the four
    // never overlap; e.g. e=(0,0,10,10) and k=(2,3,5,6) give top (0,0,10,3), left (0,3,2,6), right
    // (5,3,10,6) and bottom (0,6,10,10).
    const Box top(e.min.x, e.min.y, e.max.x, k.min.y);
    const Box left(e.min.x, k.min.y, k.min.x, k.max.y);
    const Box right(k.max.x, k.min.y, e.max.x, k.max.y);
    const Box bottom(e.min.x, k.max.y, e.max.x, e.max.y);
    if (coversPixels(top)) out.append(top);
    if (coversPixels(left)) out.append(left);
    if (coversPixels(right)) out.append(right);
    if (coversPixels(bottom)) out.append(bottom);
}

void DirtyRectList::addRect(Box r) noexcept {
    if (!coversPixels(r)) return;
    MutexLock lock(_mutex);
    size_t i = 0;
    while (i < _rects.length()) {
        const Box e = _rects[i];
        // The list is disjoint, so an r inside one box cannot meet any other box, and nothing
        // changes.
        if (e.contains(r)) return;
        if (r.contains(e)) {
            // removeAndReplaceByLast moves the last box into slot i, so i is not advanced and that
            // box is checked next.
            _rects.removeAndReplaceByLast(i);
            continue;
        }
        if (e.intersects(r)) {
            const Box k = e.intersection(r);
            _rects.removeAndReplaceByLast(i);
            appendPartsOutside(e, k, _rects);  // outside r: these stay when reached
            continue;
        }
        ++i;
    }
    _rects.append(r);
}

void DirtyRectList::pullAllRectangles(Vec<Box>& out) noexcept {
    MutexLock lock(_mutex);
    out.append(_rects.ptr(), _rects.length());
    _rects.clear();
}

size_t DirtyRectList::length() noexcept {
    MutexLock lock(_mutex);
    return _rects.length();
}

void removeOverlappingAreas(Vec<Box>& boxes, Vec<Box>& filtered) noexcept {
    size_t i = 0;
    while (i < boxes.length()) {
        const Box a = boxes[i];
        ++i;
        if (!coversPixels(a)) continue;

        // First later box that meets a; boxes inside a are dropped on the way.
        bool found = false;
        Box b;
        size_t j = i;
        while (j < boxes.length()) {
            const Box c = boxes[j];
            if (coversPixels(c) && a.intersects(c)) {
                if (a.contains(c)) {
                    boxes.removeAndReplaceByLast(j);
                    continue;
                }
                b = c;
                found = true;
                break;
            }
            ++j;
        }
        if (!found) {
            filtered.append(a);
        } else if (!b.contains(a)) {
            // a's parts outside b go to the end of the work list; b stays.
            appendPartsOutside(a, a.intersection(b), boxes);
        }
    }
}

void tileAreas(const Box* areas, size_t count, int32_t tileWidth, int32_t tileHeight, Vec<Box>& tiles) noexcept {
    for (size_t n = 0; n < count; ++n) {
        const Box& a = areas[n];
        const int32_t w = a.width(), h = a.height();
        if (w <= 0 || h <= 0) continue;
        for (int32_t y = 0; y < h; y += tileHeight) {
            // Offsets are relative to the area; y + tileHeight is only computed when at least
            // tileHeight remains, so it never passes h.
            const int32_t y1 = h - y < tileHeight ? h : y + tileHeight;
            for (int32_t x = 0; x < w; x += tileWidth) {
                const int32_t x1 = w - x < tileWidth ? w : x + tileWidth;
                tiles.append(Box(a.min.x + x, a.min.y + y, a.min.x + x1, a.min.y + y1));
            }
        }
    }
}

}  // namespace brumo
