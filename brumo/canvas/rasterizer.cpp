// Scanline rasteriser: clipping, edge storage, flattening and the per-row
// area accumulation. See rasterizer.h for the model and the limits.
#include "brumo/canvas/rasterizer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace brumo {

namespace {

constexpr float kMaxCoordinatePx = 4194304.0f;  // 2^22: every 24.8 value fits in +-2^30
// Depth 16 bounds a cubic at 2^16 lines.
constexpr int kMaxFlattenDepth = 16;

// Smallest power of two >= n (n >= 1).
size_t powerOfTwoAtLeast(size_t n) noexcept {
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Grows a buffer to at least n elements (never shrinks); new or old, the
// caller clears what it needs.
template <class T>
void growTo(Vec<T>& v, size_t n) noexcept {
    if (v.length() < n) v.setLength(n);
}

inline int64_t abs64(int64_t v) noexcept { return v < 0 ? -v : v; }

// Cells and winding sums add in two's complement: a pathological path with
// tens of thousands of edges through one pixel wraps instead of overflowing
// (even-odd coverage only looks at the low 16 bits anyway).
inline void addWrap(int32_t& cell, int64_t v) noexcept { cell = int32_t(uint32_t(cell) + uint32_t(uint64_t(v))); }

}  // namespace

Rasterizer::~Rasterizer() {
    EdgeBlock* b = firstBlock;
    while (b != nullptr) {
        EdgeBlock* next = b->next;
        free(b);
        b = next;
    }
    firstBlock = currentBlock = nullptr;
}

// For example 1.5 gives 384 and -0.7 gives -179; infinities clamp to the limit.
int32_t Rasterizer::toFixed(float v) noexcept {
    if (!(v == v)) return 0;  // NaN
    if (v > kMaxCoordinatePx) v = kMaxCoordinatePx;
    if (v < -kMaxCoordinatePx) v = -kMaxCoordinatePx;
    return int32_t(v * 256.0f);  // truncation toward zero
}

size_t Rasterizer::edgeBlockCount() const noexcept {
    size_t n = 0;
    for (EdgeBlock* b = firstBlock; b != nullptr; b = b->next) ++n;
    return n;
}

void Rasterizer::clearPending() noexcept {
    // Row lists and clip deltas hold entries only where a path left them
    // without being rasterised; rasterize clears them as it goes.
    if (!pending) return;
    memset(rowEdges.ptr(), 0, rowEdges.length() * sizeof(Edge*));
    memset(leftClipDeltas.ptr(), 0, leftClipDeltas.length() * sizeof(int32_t));
    memset(rightClipDeltas.ptr(), 0, rightClipDeltas.length() * sizeof(int32_t));
    pending = false;
}

void Rasterizer::initialise(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept {
    // This runs before the block chain is rewound, so no row list still points at edge records
    // that newEdge will hand out again.
    clearPending();
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    if (x1 > 32767) x1 = 32767;
    if (y1 > 32767) y1 = 32767;
    clipX0 = x0 * 256;
    clipY0 = y0 * 256;
    clipX1 = x1 * 256;
    clipY1 = y1 * 256;
    // Starting inverted lets the first stored line set both; with no line, clip rows 0..100 give
    // rowStart 100 and rowEnd 0, so rasterize walks no rows.
    yMin = clipY1;
    yMax = clipY0;
    currentBlock = firstBlock;
    usedInBlock = 0;

    // New storage is zeroed once; afterwards rasterize leaves every entry
    // it touched at zero again.
    auto growZeroed = [](auto& v, size_t n) {
        const size_t old = v.length();
        if (old < n) {
            v.setLength(n);
            memset(v.ptr() + old, 0, (n - old) * sizeof(v[0]));
        }
    };
    // Cells reach past x1 for the rounding to 4 and the spill into cell cR + 1; x1 = 100 gives 103
    // | 63 = 127, then 128 cells.
    growZeroed(cells, powerOfTwoAtLeast(size_t(x1 + 3) | 63));
    // One word past the group of the rounded-up row end.
    growZeroed(mask, powerOfTwoAtLeast(size_t((x1 + 3) / 256) + 2));
    growZeroed(rowEdges, powerOfTwoAtLeast(size_t(y1) + 1));
    // addClipRun writes up to row y1 + 1, which y1 + 2 entries cover.
    growZeroed(leftClipDeltas, powerOfTwoAtLeast(size_t(y1 + 2) | 63));
    growZeroed(rightClipDeltas, powerOfTwoAtLeast(size_t(y1 + 2) | 63));
    // The non-blend path blits into this row over [X0, X1), and X1 is at most x1 + 3.
    growTo(scratchRow, size_t(x1) + 3);

    startX = startY = currentX = currentY = 0;
    lastX = lastY = 0;
}

Rasterizer::Edge* Rasterizer::newEdge() noexcept {
    // A full or missing current block moves on to the next kept block; only past the chain's end
    // is a new one allocated and linked, as firstBlock when the chain is empty.
    if (currentBlock == nullptr || usedInBlock == 100) {
        EdgeBlock* next = currentBlock == nullptr ? firstBlock : currentBlock->next;
        if (next == nullptr) {
            next = static_cast<EdgeBlock*>(mallocOrDie(sizeof(EdgeBlock)));
            next->next = nullptr;
            if (currentBlock == nullptr)
                firstBlock = next;
            else
                currentBlock->next = next;
        }
        currentBlock = next;
        usedInBlock = 0;
    }
    return &currentBlock->edges[usedInBlock++];
}

void Rasterizer::addEdge(int32_t xt, int32_t yt, int32_t xb, int32_t yb, int32_t dir) noexcept {
    Edge* e = newEdge();
    const int64_t dx = int64_t(xb) - xt;
    const int64_t dy = int64_t(yb) - yt;  // > 0
    // x keeps 32 fractional bits for stepping by dxdy; (0, 0) to (256, 512) gives dxdy = 2^31,
    // half a 24.8 unit per y unit, and s = 2^31.
    e->x = int64_t(xt) * (int64_t(1) << 32);
    e->dxdy = dx * (int64_t(1) << 32) / dy;
    int64_t adx = abs64(dx);
    // A vertical edge gets divisor 1; its segments stay in one column, where only the sign of s is
    // used.
    if (adx < 1) adx = 1;
    e->s = dir * ((dy << 30) / adx);
    e->y = yt;
    e->yEnd = yb;
    // The edge is pushed on the front of the list for the row holding its top.
    const int32_t row = yt >> 8;
    e->next = rowEdges[size_t(row)];
    rowEdges[size_t(row)] = e;
}

// Each end adds a delta split between its row and the next by the subpixel fraction, 128 per unit:
// y0 = 2 x 256 + 64 puts 192 x 128 at row 2 and 64 x 128 at row 3, so the running sum in rasterize
// is 32768 from row 3 on.
void Rasterizer::addClipRun(Vec<int32_t>& deltas, int32_t y0, int32_t y1, int32_t dir) noexcept {
    const int32_t r0 = y0 >> 8, r1 = y1 >> 8;
    addWrap(deltas[size_t(r0)], dir * (256 - (y0 & 255)) * 128);
    addWrap(deltas[size_t(r0) + 1], dir * (y0 & 255) * 128);
    addWrap(deltas[size_t(r1)], -dir * (256 - (y1 & 255)) * 128);
    addWrap(deltas[size_t(r1) + 1], -dir * (y1 & 255) * 128);
}

// A piece that lies wholly left of, inside or right of the clip in x.
void Rasterizer::addPiece(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t dir) noexcept {
    if (ya == yb) return;
    // The piece lies on one side of each clip column, so one end left of clipX0 puts all of it
    // left; ends exactly on a clip column count as inside.
    if (xa < clipX0 || xb < clipX0)
        addClipRun(leftClipDeltas, ya, yb, dir);
    else if (xa > clipX1 || xb > clipX1)
        addClipRun(rightClipDeltas, ya, yb, dir);
    else
        addEdge(xa, ya, xb, yb, dir);
}

void Rasterizer::intLineTo(int32_t x, int32_t y) noexcept {
    const int32_t cx = currentX, cy = currentY;
    currentX = x;
    currentY = y;
    if (cy == y) return;
    const int32_t dir = y > cy ? 1 : -1;
    // Lines are stored top to bottom; dir keeps whether the original went down (+1) or up (-1).
    int64_t xt = dir > 0 ? cx : x, yt = dir > 0 ? cy : y;
    int64_t xb = dir > 0 ? x : cx, yb = dir > 0 ? y : cy;
    if (yb <= clipY0 || yt >= clipY1) return;

    // Vertical clip, both ends computed from the original line.
    const int64_t ox = xt, oy = yt, odx = xb - xt, ody = yb - yt;
    if (yt < clipY0) {
        xt = ox + odx * (clipY0 - oy) / ody;
        yt = clipY0;
    }
    if (yb > clipY1) {
        xb = ox + odx * (clipY1 - oy) / ody;
        yb = clipY1;
    }
    if (yt >= yb) return;
    pending = true;
    if (yt < yMin) yMin = int32_t(yt);
    if (yb > yMax) yMax = int32_t(yb);

    // Split at the clip columns the line crosses (at most two crossings).
    int64_t px[4], py[4];
    int n = 0;
    px[n] = xt;
    py[n] = yt;
    ++n;
    int64_t cross[2][2];
    int nc = 0;
    const int64_t clips[2] = {clipX0, clipX1};
    for (int k = 0; k < 2; ++k) {
        const int64_t xc = clips[k];
        const bool spans = (xt < xc && xb > xc) || (xt > xc && xb < xc);
        if (!spans) continue;
        int64_t yc = yt + (xc - xt) * (yb - yt) / (xb - xt);
        if (yc < yt) yc = yt;
        if (yc > yb) yc = yb;
        cross[nc][0] = xc;
        cross[nc][1] = yc;
        ++nc;
    }
    // A line from right of clipX1 down to left of clipX0 meets clipX1 first, but the loop finds
    // clipX0 first, so the pair is swapped to keep the pieces top to bottom.
    if (nc == 2 && cross[1][1] < cross[0][1]) {
        for (int j = 0; j < 2; ++j) {
            const int64_t t = cross[0][j];
            cross[0][j] = cross[1][j];
            cross[1][j] = t;
        }
    }
    for (int k = 0; k < nc; ++k) {
        px[n] = cross[k][0];
        py[n] = cross[k][1];
        ++n;
    }
    px[n] = xb;
    py[n] = yb;
    ++n;
    for (int k = 0; k + 1 < n; ++k)
        addPiece(int32_t(px[k]), int32_t(py[k]), int32_t(px[k + 1]), int32_t(py[k + 1]), dir);
}

void Rasterizer::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) noexcept {
    const float x0 = lastX, y0 = lastY;
    lastX = x3;
    lastY = y3;
    if (x1 == x2 && x2 == x3 && y1 == y2 && y2 == y3) return;
    // A non-finite point gives one line to the end point, through toFixed's NaN and clamp
    // handling.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
        !std::isfinite(x2) || !std::isfinite(y2) || !std::isfinite(x3) || !std::isfinite(y3)) {
        intLineTo(toFixed(x3), toFixed(y3));
        return;
    }
    flatten(x0, y0, x1, y1, x2, y2, x3, y3, 0);
}

void Rasterizer::flatten(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                         int depth) noexcept {
    // c1 and c2 are each control point's distance from the chord times the chord length, so the
    // test reads d1 + d2 < sqrt(0.5), about 0.71 pixel.
    const double dx = double(x3) - x0, dy = double(y3) - y0;
    const double c1 = std::fabs(dy * (double(x1) - x3) - dx * (double(y1) - y3));
    const double c2 = std::fabs(dy * (double(x2) - x3) - dx * (double(y2) - y3));
    if (0.5 * (dx * dx + dy * dy) > (c1 + c2) * (c1 + c2) || depth >= kMaxFlattenDepth) {
        intLineTo(toFixed(x3), toFixed(y3));
        return;
    }
    // de Casteljau at t = 0.5
    const float x01 = (x0 + x1) * 0.5f, y01 = (y0 + y1) * 0.5f;
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float xa = (x01 + x12) * 0.5f, ya = (y01 + y12) * 0.5f;
    const float xb = (x12 + x23) * 0.5f, yb = (y12 + y23) * 0.5f;
    const float xm = (xa + xb) * 0.5f, ym = (ya + yb) * 0.5f;
    flatten(x0, y0, x01, y01, xa, ya, xm, ym, depth + 1);
    flatten(xm, ym, xb, yb, x23, y23, x3, y3, depth + 1);
}

// Adds one active edge's segment within the row ending at rowBottom (24.8)
// to the cells and flags its groups; advances the edge.
void Rasterizer::accumulate(Edge* e, int32_t rowBottom) noexcept {
    const int32_t yEnd = e->yEnd < rowBottom ? e->yEnd : rowBottom;
    const int64_t dy = int64_t(yEnd) - e->y;
    const int64_t s = e->s;
    const int64_t d = s < 0 ? -dy : dy;
    const int64_t xs = e->x;
    const int64_t xe = e->x + e->dxdy * dy;
    const int64_t l = xs <= xe ? xs : xe;
    const int64_t r = xs <= xe ? xe : xs;
    // x is 24.8 x 2^32, so >> 40 gives the pixel column and bits 32..39 the subpixel fraction.
    const int32_t cL = int32_t(l >> 40), cR = int32_t(r >> 40);
    const int64_t fL = (l >> 32) & 255, fR = (r >> 32) & 255;
    int32_t* c = cells.ptr();
    if (cL == cR) {
        // The cell gets the area right of the segment, the next cell the rest of d x 128; a
        // full-height vertical segment at fraction 128 gives 16384 to each.
        const int64_t area = ((512 - (fL + fR)) * d) >> 2;
        addWrap(c[cL], area);
        addWrap(c[cL + 1], d * 128 - area);
    } else {
        const int64_t t = ((256 - fL) * (256 - fL) * s) >> 32;
        addWrap(c[cL], t);
        int64_t prev = t;
        // acc grows by s x 256 per column and, shifted by 23, gives a running total; each cell
        // takes the difference from the previous total, so the cells telescope.
        int64_t acc = s * 128 + s * (256 - fL);
        for (int32_t k = cL + 1; k < cR; ++k) {
            const int64_t v = acc >> 23;
            addWrap(c[k], v - prev);
            prev = v;
            acc += s * 256;
        }
        const int64_t u = (fR * fR * s) >> 32;
        // The last two cells take what is left, so cells cL to cR + 1 sum to exactly d x 128
        // whatever the rounding.
        addWrap(c[cR], d * 128 - prev - u);
        addWrap(c[cR + 1], u);
    }
    uint64_t* m = mask.ptr();
    // A spill into cell cR + 1 in the next, unflagged group is picked up by the walk's rule for
    // groups following a processed one.
    for (int32_t g = cL >> 2; g <= (cR >> 2); ++g) m[g >> 6] |= uint64_t(1) << (g & 63);
    e->x = xe;
    e->y = yEnd;
}

void Rasterizer::rasterize(RGBA* pixels, int64_t pitch, const Blitter& blitter, CompositeOp op) noexcept {
    const int32_t rowStart = yMin >> 8;
    const int32_t rowEnd = (yMax + 255) >> 8;
    const int32_t colL = clipX0 >> 8, colR = clipX1 >> 8;
    const int32_t X0 = colL & ~3;
    const int32_t X1 = (colR + 3) & ~3;
    const int32_t maskWords = (X1 >> 8) + 1;
    int32_t leftWinding = 0, rightWinding = 0;
    Edge* active = nullptr;
    int32_t* c = cells.ptr();
    uint64_t* m = mask.ptr();

    for (int32_t row = rowStart; row < rowEnd; ++row) {
        memset(m, 0, size_t(maskWords) * sizeof(uint64_t));
        // Deltas are zeroed as they are read, so the buffers are all zero again for the next path.
        addWrap(leftWinding, leftClipDeltas[size_t(row)]);
        leftClipDeltas[size_t(row)] = 0;
        addWrap(rightWinding, rightClipDeltas[size_t(row)]);
        rightClipDeltas[size_t(row)] = 0;
        // The left winding enters at the first column's cell, so the walk's running sum carries it
        // across the row.
        if (leftWinding != 0) {
            addWrap(c[colL], leftWinding);
            m[colL >> 8] |= uint64_t(1) << ((colL >> 2) & 63);
        }
        if (rightWinding != 0) {
            addWrap(c[colR], rightWinding);
            m[colR >> 8] |= uint64_t(1) << ((colR >> 2) & 63);
        }
        // Append this row's new edges to the active list.
        Edge* added = rowEdges[size_t(row)];
        rowEdges[size_t(row)] = nullptr;
        if (added != nullptr) {
            Edge* tail = added;
            while (tail->next != nullptr) tail = tail->next;
            tail->next = active;
            active = added;
        }
        const int32_t rowBottom = (row + 1) * 256;
        Edge** link = &active;
        while (*link != nullptr) {
            Edge* e = *link;
            accumulate(e, rowBottom);
            if (e->y >= e->yEnd)
                *link = e->next;
            else
                link = &e->next;
        }

        RGBA* dst = reinterpret_cast<RGBA*>(reinterpret_cast<uint8_t*>(pixels) + int64_t(row) * pitch);
        if (op == CompositeOp::blend) {
            blitter.doBlit(blitter.userData, dst, c, m, X0, colR, row);
        } else {
            // The blitter draws into a scratch row cleared over [X0, X1), which is then combined
            // with the view channel by channel.
            RGBA* s = scratchRow.ptr();
            memset(static_cast<void*>(s + X0), 0, size_t(X1 - X0) * sizeof(RGBA));
            blitter.doBlit(blitter.userData, s, c, m, X0, colR, row);
            for (int32_t x = X0; x < colR; ++x) {
                const RGBA sp = s[x];
                // Pixels the fill did not reach keep their value (the
                // lighten and darken formulas would shift them by a step).
                if ((sp.r | sp.g | sp.b | sp.a) == 0) continue;
                RGBA& d = dst[x];
                uint8_t* dc = &d.r;
                const uint8_t* sc = &sp.r;
                for (int k = 0; k < 3; ++k) {
                    const int dv = dc[k], sv = sc[k], sa = sp.a;
                    int v;
                    switch (op) {
                        case CompositeOp::add: v = dv + sv; break;
                        case CompositeOp::subtract: v = dv - sv; break;
                        case CompositeOp::lighten:
                            // For example dv = 200, sa = 128, sv = 50 gives max(100, 50) = 100
                            // plus 99 = 199, a step below the untouched 200.
                            v = ((dv * sa) >> 8) > sv ? (dv * sa) >> 8 : sv;
                            v += (dv * (255 - sa)) >> 8;
                            break;
                        default:  // darken
                            v = ((dv * sa) >> 8) < sv ? (dv * sa) >> 8 : sv;
                            v += (dv * (255 - sa)) >> 8;
                            break;
                    }
                    dc[k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
                }
                d.a = 255;
            }
        }
        // Cell X1 is past the walked range; clearing it keeps what was left there out of the next
        // row.
        c[X1] = 0;
    }
    // A run ending at the last row leaves deltas at rowEnd and rowEnd + 1, which the loop never
    // reads; a run ending at y = 2560 with rowEnd 10 is one.
    if (rowEnd >= 0 && size_t(rowEnd) < leftClipDeltas.length()) {
        leftClipDeltas[size_t(rowEnd)] = 0;
        rightClipDeltas[size_t(rowEnd)] = 0;
        leftClipDeltas[size_t(rowEnd) + 1] = 0;
        rightClipDeltas[size_t(rowEnd) + 1] = 0;
    }
    // Edges that never reached their end (none for a consistent path) go too.
    currentBlock = firstBlock;
    usedInBlock = 0;
    yMin = clipY1;
    yMax = clipY0;
    pending = false;
}

}  // namespace brumo
