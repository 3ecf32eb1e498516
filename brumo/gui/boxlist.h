// Lists of rectangles: the locked dirty-area list and the disjoint and
// tiling passes of the frame.
//
// `DirtyRectList` collects the areas that need redrawing from any thread
// and keeps them pairwise disjoint as they arrive, so the frame never has to
// merge them: a new box always ends the list whole and older boxes are cut
// around it. `removeOverlappingAreas` turns any list into a disjoint one of
// the same coverage; `tileAreas` cuts areas into tiles anchored at each
// area's minimum corner.
//
// Boxes of width or height zero or below (empty or inverted) cover nothing:
// every operation here drops them.
//
// Threads: `addRect` and `pullAllRectangles` may be called from any thread,
// the audio thread included; they hold the list's own mutex (a leaf lock)
// only for the merge or the copy. Adding allocates only when the list grows
// past its largest size so far. The free functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/sync.h"
#include "brumo/core/vec.h"
#include "brumo/graphics/box.h"

namespace brumo {

// True when the box covers at least one pixel.
inline bool coversPixels(const Box& b) noexcept { return b.max.x > b.min.x && b.max.y > b.min.y; }

class DirtyRectList {
public:
    DirtyRectList() noexcept;
    ~DirtyRectList();
    DirtyRectList(const DirtyRectList&) = delete;
    DirtyRectList& operator=(const DirtyRectList&) = delete;

    // Adds r, cutting the boxes already there around it; a box that covers
    // no pixel returns at once without taking the mutex.
    void addRect(Box r) noexcept;

    // Appends every box (in list order) to out and empties the list (its
    // storage stays).
    void pullAllRectangles(Vec<Box>& out) noexcept;

    // Number of boxes queued now (takes the mutex).
    size_t length() noexcept;

    // Exposed for tests that check who holds it.
    UncheckedMutex& mutex() noexcept { return _mutex; }

private:
    Vec<Box> _rects;
    UncheckedMutex _mutex;
};

// Appends to `out` the parts of e outside k (k lies inside e), in the order
// top, left, right, bottom, each only when it covers pixels.
void appendPartsOutside(const Box& e, const Box& k, Vec<Box>& out) noexcept;

// Appends to `filtered` pairwise disjoint boxes covering exactly the pixels
// of the boxes of `boxes`. `boxes` is the work list: reordered, shortened
// and extended, its content afterwards covers the same pixels but is
// otherwise unspecified. `filtered` is not cleared first.
void removeOverlappingAreas(Vec<Box>& boxes, Vec<Box>& filtered) noexcept;

// Appends the tiles of every area, row by row, left to right, anchored at
// the area's minimum corner; the last column and row are cut to the area.
// tileWidth and tileHeight must be positive. `tiles` is not cleared first.
void tileAreas(const Box* areas, size_t count, int32_t tileWidth, int32_t tileHeight, Vec<Box>& tiles) noexcept;

}  // namespace brumo
