// Scanline rasteriser of the vector canvas.
//
// Paths arrive as lines in 24.8 fixed point (pixels x 256, truncated toward
// zero) and as cubic curves in float pixels, which are flattened into lines.
// Lines are clipped to the clip rectangle as they arrive: the part inside
// becomes an edge record bucketed by the row where it starts; a part left
// or right of the clip only adds its winding to per-row deltas at the clip
// edge, so shapes crossing the left edge fill from it as if the outside
// part were there. `rasterize` then walks the rows, accumulates each active
// edge's signed area into per-column cells (32768 = one pixel fully covered
// by winding 1) and flags the touched 4-pixel groups in a bit mask, and hands
// each row to a blitter, which turns the running sum of the cells into
// coverage and clears them.
//
// Limits: coordinates are clamped to +-4,194,304 pixels (so that every
// 64-bit product stays in range) and non-finite ones count as 0; cubic
// flattening stops splitting at depth 16. The clip rectangle must start at
// or right of/below the origin and be at most 32767 pixels wide.
//
// Buffers (cells, mask, row lists, clip deltas, the scratch row) and the
// blocks of 100 edge records only grow and are kept between paths; a fill
// allocates nothing once they are large enough.
//
// Threads: one rasteriser per canvas, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"
#include "brumo/graphics/color.h"

namespace brumo {

enum class WindingRule : int32_t { NonZero = 0, EvenOdd = 1 };

enum class CompositeOp : int32_t { blend = 0, add = 1, subtract = 2, lighten = 3, darken = 4 };

// Blits one row. `row` is the destination row (pixel 0 of the view); the
// blitter walks the 4-pixel groups of [x0, x1 rounded up to 4), consumes and
// clears every cell in that range, and writes only pixels x0 <= x < x1.
// The mask has one bit per 4-pixel group (bit b of word w: pixels
// 256w + 4b .. 256w + 4b + 3).
using BlitFunction = void (*)(void* userData, RGBA* row, int32_t* cells, const uint64_t* mask, int32_t x0,
                              int32_t x1, int32_t y);

struct Blitter {
    void* userData = nullptr;
    BlitFunction doBlit = nullptr;
};

class Rasterizer {
public:
    Rasterizer() noexcept = default;
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;
    ~Rasterizer();

    // Starts a new path clipped to (x0, y0)-(x1, y1) in pixels: grows the
    // buffers for that clip, forgets any edges not rasterised, and resets
    // the start and current points to 0.
    void initialise(int32_t clipX0, int32_t clipY0, int32_t clipX1, int32_t clipY1) noexcept;

    // Adds the line from the current point to (x, y) (24.8) and moves there.
    void intLineTo(int32_t x, int32_t y) noexcept;

    // Flattens the cubic from `lastX/lastY` (pixels) through the two control
    // points to (x3, y3), adding lines; then (x3, y3) is the last point.
    void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) noexcept;

    // Scan-converts the stored edges into the view and empties the edge list.
    void rasterize(RGBA* pixels, int64_t pitch, const Blitter& blitter, CompositeOp op) noexcept;

    // Converts a pixel coordinate to clamped 24.8 fixed point.
    static int32_t toFixed(float v) noexcept;

    // Subpath start and current point (24.8); the last point in pixels.
    int32_t startX = 0, startY = 0;
    int32_t currentX = 0, currentY = 0;
    float lastX = 0, lastY = 0;

    // Edge records allocated so far (for tests of reuse).
    size_t edgeBlockCount() const noexcept;

    struct Edge {
        int64_t x;     // x at the current y: 24.8 value x 2^32
        int64_t dxdy;  // dx per y unit x 2^32
        int64_t s;     // dy per x unit x 2^30, signed by the direction
        int32_t y;     // current y (24.8)
        int32_t yEnd;  // end y (24.8)
        Edge* next;
    };

private:
    struct EdgeBlock {
        EdgeBlock* next;
        Edge edges[100];
    };

    Edge* newEdge() noexcept;
    void addEdge(int32_t xTop, int32_t yTop, int32_t xBottom, int32_t yBottom, int32_t dir) noexcept;
    void addClipRun(Vec<int32_t>& deltas, int32_t y0, int32_t y1, int32_t dir) noexcept;
    void addPiece(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t dir) noexcept;
    void flatten(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                 int depth) noexcept;
    void accumulate(Edge* e, int32_t rowBottom) noexcept;
    void clearPending() noexcept;

    EdgeBlock* firstBlock = nullptr;
    EdgeBlock* currentBlock = nullptr;
    int32_t usedInBlock = 0;

    Vec<Edge*> rowEdges;
    Vec<int32_t> cells;
    Vec<uint64_t> mask;
    Vec<int32_t> leftClipDeltas;
    Vec<int32_t> rightClipDeltas;
    Vec<RGBA> scratchRow;

    int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // 24.8
    int32_t yMin = 0, yMax = 0;                              // 24.8
    bool pending = false;  // edges or deltas stored and not yet rasterised
};

}  // namespace brumo
