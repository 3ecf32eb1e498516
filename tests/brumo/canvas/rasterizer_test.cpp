// Pins the rasteriser's fixed-point arithmetic pixel for pixel: random
// polygons (vertices on the 1/256 px grid, many of them outside the view)
// are filled by the canvas and by a slow, literal transcription of the
// rasterising rules written here (edge records, clip-edge winding deltas,
// per-row cell accumulation, the mask walk with runs and pixel groups, both
// winding rules, the colour blend and every composite operation). Arcs are
// checked the same way, their cubic segments and flattening written out
// from the rules too. Both must give the same bytes. The reference keeps this system's two deliberate
// corrections: an opaque colour at full coverage is stored in pixel groups
// too, and composite operations leave pixels the fill did not reach alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "brumo/canvas/canvas.h"
#include "brumo/core/math.h"

using namespace brumo;

namespace {

struct RefEdge {
    int64_t x, dxdy, s;
    int32_t y, yEnd;
};

// Literal reference for one path on a view of w x h pixels (clip = view).
struct RefRasterizer {
    int32_t w, h;
    // cx0..cx1 and cy0..cy1 bound the clip in 24.8 units, and the clip is the whole view: a 10 x 5
    // view gives x 0..2560 and y 0..1280.
    int64_t cx0 = 0, cy0 = 0, cx1, cy1;  // clip, 24.8
    // yMin and yMax start inverted (h x 256 and 0) so the first line sets both; with no line at
    // all, the row loop in rasterize runs zero times.
    int32_t yMin, yMax;
    std::vector<std::vector<RefEdge>> rowEdges;
    // These hold per-row winding changes for path parts beyond the left or right clip, and
    // rasterize sums them as it goes; there are h + 3 entries because clipRun writes one past the
    // row of y1, and y1 can reach h x 256.
    std::vector<int64_t> leftDeltas, rightDeltas;

    RefRasterizer(int32_t width, int32_t height)
        : w(width), h(height), cx1(int64_t(width) * 256), cy1(int64_t(height) * 256), yMin(height * 256), yMax(0),
          rowEdges(size_t(height) + 2), leftDeltas(size_t(height) + 3), rightDeltas(size_t(height) + 3) {}

    // Adds sigma x 128 for every 1/256 of y from y0 to y1, split between a row and the next so
    // that a running sum gives each row its covered share. Example: y0 = 320 (row 1, fraction 64)
    // puts 192 x 128 into row 1 and 64 x 128 into row 2, so the sum is 24576 in row 1 and the full
    // 32768 from row 2 on, until y1 subtracts it again.
    void clipRun(std::vector<int64_t>& deltas, int64_t y0, int64_t y1, int64_t sigma) {
        deltas[size_t(y0 >> 8)] += sigma * (256 - (y0 & 255)) * 128;
        deltas[size_t(y0 >> 8) + 1] += sigma * (y0 & 255) * 128;
        deltas[size_t(y1 >> 8)] += -sigma * (256 - (y1 & 255)) * 128;
        deltas[size_t(y1 >> 8) + 1] += -sigma * (y1 & 255) * 128;
    }

    // x is the 24.8 value shifted left by 32 more bits, so x >> 40 is the pixel column and (x >>
    // 32) & 255 its 1/256 fraction; dxdy is the change in x per 1/256 of y; s keeps the winding
    // direction in its sign and dy x 2^30 / |dx| as its size. The edge is filed under the pixel
    // row of its top.
    void edge(int64_t xt, int64_t yt, int64_t xb, int64_t yb, int64_t sigma) {
        RefEdge e;
        e.x = xt * (int64_t(1) << 32);
        e.dxdy = (xb - xt) * (int64_t(1) << 32) / (yb - yt);
        // The floor of 1 keeps a vertical edge from dividing by zero in s.
        const int64_t adx = std::max<int64_t>(std::llabs(xb - xt), 1);
        // upwards: (yTop - yBottom) x 2^30 / |dx|; downwards: (yBottom - yTop) x 2^30 / |dx|
        e.s = sigma > 0 ? (yb - yt) * (int64_t(1) << 30) / adx : (yt - yb) * (int64_t(1) << 30) / adx;
        e.y = int32_t(yt);
        e.yEnd = int32_t(yb);
        rowEdges[size_t(yt >> 8)].push_back(e);
    }

    // line() has already cut at every clip-column crossing, so one endpoint strictly beyond a clip
    // column marks the whole piece as outside; such pieces only change the winding of that
    // column's pixel. Horizontal pieces carry no winding and are dropped.
    void piece(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t sigma) {
        if (ya == yb) return;
        if (xa < cx0 || xb < cx0)
            clipRun(leftDeltas, ya, yb, sigma);
        else if (xa > cx1 || xb > cx1)
            clipRun(rightDeltas, ya, yb, sigma);
        else
            edge(xa, ya, xb, yb, sigma);
    }

    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        if (y0 == y1) return;
        // sigma is +1 for a line running down (y growing) and -1 for one running up; the endpoints
        // are then ordered top to bottom.
        const int64_t sigma = y1 > y0 ? 1 : -1;
        int64_t xt = sigma > 0 ? x0 : x1, yt = sigma > 0 ? y0 : y1;
        int64_t xb = sigma > 0 ? x1 : x0, yb = sigma > 0 ? y1 : y0;
        // A line ending on or above the clip's top, or starting on or below its bottom, adds
        // nothing.
        if (yb <= cy0 || yt >= cy1) return;
        // Both clip points are interpolated from the unclipped endpoints, so cutting the top first
        // does not move the bottom intersection; the integer division truncates towards zero.
        const int64_t oxt = xt, oyt = yt, oxb = xb, oyb = yb;
        if (yt < cy0) {
            xt = oxt + (oxb - oxt) * (cy0 - oyt) / (oyb - oyt);
            yt = cy0;
        }
        if (yb > cy1) {
            xb = oxt + (oxb - oxt) * (cy1 - oyt) / (oyb - oyt);
            yb = cy1;
        }
        yMin = int32_t(std::min<int64_t>(yMin, yt));
        yMax = int32_t(std::max<int64_t>(yMax, yb));
        // Crossings of the clip columns, in order of y.
        std::vector<std::pair<int64_t, int64_t>> pts{{xt, yt}};
        std::vector<std::pair<int64_t, int64_t>> cross;
        // Only strict crossings split the line; an endpoint lying on a clip column needs no cut. A
        // line running from beyond the left clip to beyond the right gives two crossings, which
        // are sorted so the pieces run top to bottom.
        for (int64_t xc : {cx0, cx1})
            if ((xt < xc && xb > xc) || (xt > xc && xb < xc))
                cross.push_back({xc, yt + (xc - xt) * (yb - yt) / (xb - xt)});
        std::sort(cross.begin(), cross.end(), [](auto a, auto b) { return a.second < b.second; });
        for (auto c : cross) pts.push_back(c);
        pts.push_back({xb, yb});
        for (size_t k = 0; k + 1 < pts.size(); ++k)
            piece(pts[k].first, pts[k].second, pts[k + 1].first, pts[k + 1].second, sigma);
    }

    // Coverage of a run / of one pixel of a processed group.
    static uint32_t runCov(int64_t acc, bool evenOdd) {
        // Even-odd runs use the same fold as single pixels; non-zero runs saturate at 65535, while
        // pixCov stops at 65534.
        if (evenOdd) return pixCov(acc, true);
        return uint32_t(std::min<int64_t>(std::llabs(acc) * 2, 65535));
    }
    static uint32_t pixCov(int64_t acc, bool evenOdd) {
        // An accumulated 32768 is one full pixel at winding 1, so any winding of magnitude one or
        // more gives full coverage.
        if (!evenOdd) return uint32_t(2 * std::min<int64_t>(std::llabs(acc), 32767));
        // Even-odd keeps the low 16 bits as a signed value and folds the negative half. One
        // winding (32768) reads as -32768 and folds to 32767, which is full; two windings (65536)
        // read as 0, which is empty.
        int32_t e = int16_t(uint16_t(uint64_t(acc) & 0xFFFF));
        if (e < 0) e = -e - 1;
        return uint32_t(2 * e);
    }

    // Walks one row in groups of four pixels. A group is blended pixel by pixel if an edge flagged
    // it, or if it follows a processed group and still holds non-zero cells; the second case picks
    // up the spill into cR + 1, which can land in an unflagged group. Cells are zeroed as acc
    // reads them, so the next row starts clean.
    void colorBlit(RGBA* row, std::vector<int64_t>& cells, const std::vector<bool>& flag, int32_t X0, int32_t X1,
                   RGBA col, bool evenOdd) {
        const uint32_t alpha = col.a;
        int64_t acc = 0;
        bool prevProcessed = false;
        int32_t g = X0 / 4;
        while (g < X1 / 4) {
            bool nonZero = false;
            for (int i = 0; i < 4; ++i) nonZero |= cells[size_t(4 * g + i)] != 0;
            if (flag[size_t(g)] || (prevProcessed && nonZero)) {
                for (int i = 0; i < 4; ++i) {
                    const int32_t x = 4 * g + i;
                    acc += cells[size_t(x)];
                    cells[size_t(x)] = 0;
                    // Pixels past the view width still add to acc and have their cells cleared;
                    // only the write is skipped.
                    if (x >= w) continue;
                    const uint32_t c = pixCov(acc, evenOdd);
                    // Full coverage with an opaque colour stores the colour itself instead of
                    // going through the blend.
                    if (alpha == 255 && c >= 0xFF01) {
                        row[x] = col;
                        continue;
                    }
                    // a is coverage scaled by alpha: c = 65534 with alpha = 128 gives a = 32767.
                    const uint32_t a = (c * alpha * 256) >> 16;
                    uint8_t* d = &row[x].r;
                    const uint8_t* s = &col.r;
                    for (int k = 0; k < 4; ++k) {
                        // Here the source and destination terms are added and subtracted
                        // separately and then clamped; the run blend below weights the destination
                        // by 65535 - a instead.
                        const int32_t v = int32_t(d[k]) + int32_t((s[k] * a) >> 16) - int32_t((d[k] * a) >> 16);
                        d[k] = uint8_t(std::clamp(v, 0, 255));
                    }
                }
                prevProcessed = true;
                ++g;
                continue;
            }
            // Up to the next flagged group every cell is zero, so acc, and with it the coverage,
            // stays fixed over the whole run.
            int32_t next = g + 1;
            while (next < X1 / 4 && !flag[size_t(next)]) ++next;
            const uint32_t c = runCov(acc, evenOdd);
            for (int32_t x = 4 * g; x < 4 * next && x < w; ++x) {
                // Coverage of 255 or less counts as nothing, and because c is the same across the
                // run, break leaves the whole run untouched.
                if (c <= 255) break;
                if (alpha == 255 && c >= 0xFF01) {
                    row[x] = col;
                    continue;
                }
                const uint32_t a = (c * alpha * 256) >> 16;
                uint8_t* d = &row[x].r;
                const uint8_t* s = &col.r;
                for (int k = 0; k < 4; ++k)
                    d[k] = uint8_t(std::min<uint32_t>(255, ((s[k] * a) >> 16) + ((d[k] * (65535 - a)) >> 16)));
            }
            prevProcessed = false;
            g = next;
        }
    }

    // Fills the rows the path spans into img, which has w pixels per row, and asserts after each
    // row that every walked cell is back to zero.
    void rasterize(std::vector<RGBA>& img, RGBA col, bool evenOdd, CompositeOp op) {
        const int32_t colL = int32_t(cx0 >> 8), colR = int32_t(cx1 >> 8);
        // X0 rounds the left clip column down to a multiple of 4 and X1 rounds the right clip
        // column up: w = 10 walks from 0 to 12, which is three groups.
        const int32_t X0 = colL & ~3, X1 = (colR + 3) & ~3;
        // The spare cells take writes at cR + 1 and at the right clip column, which can equal X1.
        std::vector<int64_t> cells(size_t(X1) + 8, 0);
        std::vector<bool> flag(size_t(X1 / 4) + 2);
        std::vector<RefEdge> active;
        int64_t leftW = 0, rightW = 0;
        // The end row is yMax / 256 rounded up: yMax = 300 stops after row 1, since (300 + 255) >>
        // 8 = 2.
        for (int32_t row = yMin >> 8; row < (yMax + 255) >> 8; ++row) {
            std::fill(flag.begin(), flag.end(), false);
            // The running sums give this row's winding for the two clip columns; each one enters
            // that column's cell like an edge on the pixel's left border.
            leftW += leftDeltas[size_t(row)];
            rightW += rightDeltas[size_t(row)];
            if (leftW != 0) {
                cells[size_t(colL)] += leftW;
                flag[size_t(colL / 4)] = true;
            }
            if (rightW != 0) {
                cells[size_t(colR)] += rightW;
                flag[size_t(colR / 4)] = true;
            }
            for (const RefEdge& e : rowEdges[size_t(row)]) active.push_back(e);
            const int32_t rowBottom = (row + 1) * 256;
            std::vector<RefEdge> still;
            for (RefEdge e : active) {
                // Each edge is cut at the row's bottom; d is its height in this row, signed by its
                // winding direction.
                const int32_t yEnd = std::min(e.yEnd, rowBottom);
                const int64_t dy = yEnd - e.y;
                const int64_t d = dy * (e.s < 0 ? -1 : 1);
                const int64_t xEnd = e.x + e.dxdy * dy;
                const int64_t l = std::min(e.x, xEnd), r = std::max(e.x, xEnd);
                const int64_t cL = l >> 40, fL = (l >> 32) & 255, cR = r >> 40, fR = (r >> 32) & 255;
                const int64_t s = e.s;
                // When the edge stays in one column, area is the share of d x 128 for this cell,
                // taken from the average distance of the two ends to the column's right border;
                // the rest goes to the next cell. fL = fR = 0 keeps all of it here, and fL = fR =
                // 128 splits it in half.
                if (cL == cR) {
                    const int64_t area = ((512 - (fL + fR)) * d) >> 2;
                    cells[size_t(cL)] += area;
                    cells[size_t(cL) + 1] += d * 128 - area;
                } else {
                    // When the edge crosses several columns, t is the triangle it cuts from its
                    // first column, signed by s.
                    const int64_t t = ((256 - fL) * (256 - fL) * s) >> 32;
                    cells[size_t(cL)] += t;
                    int64_t prev = t;
                    // acc >> 23 is the running share handed out up to each middle column. Each
                    // cell gets the growth since the previous column, and acc grows by s x 256,
                    // one full column, per step.
                    int64_t acc = s * 128 + s * (256 - fL);
                    for (int64_t k = cL + 1; k < cR; ++k) {
                        const int64_t v = acc >> 23;
                        cells[size_t(k)] += v - prev;
                        prev = v;
                        acc += s * 256;
                    }
                    // u is the small triangle past fR, which belongs to the next cell; cR takes
                    // what remains, so the edge's cells always sum to d x 128.
                    const int64_t u = (fR * fR * s) >> 32;
                    cells[size_t(cR)] += d * 128 - prev - u;
                    cells[size_t(cR) + 1] += u;
                }
                // Groups cL / 4 through cR / 4 are flagged; a write to cR + 1 in the following
                // group is left to colorBlit's non-zero check.
                for (int64_t g = cL / 4; g <= cR / 4; ++g) flag[size_t(g)] = true;
                e.x = xEnd;
                e.y = yEnd;
                if (e.y < e.yEnd) still.push_back(e);
            }
            active.swap(still);
            RGBA* dst = &img[size_t(row) * size_t(w)];
            // blend draws straight into the image. Other operations first blend onto a zeroed
            // scratch row and then combine that row with the image.
            if (op == CompositeOp::blend) {
                colorBlit(dst, cells, flag, X0, X1, col, evenOdd);
            } else {
                std::vector<RGBA> scratch(size_t(X1) + 4, RGBA{0, 0, 0, 0});
                colorBlit(scratch.data(), cells, flag, X0, X1, col, evenOdd);
                // A scratch pixel that is still all zero counts as not reached, and the image
                // pixel stays as it is.
                for (int32_t x = X0; x < w; ++x) {
                    const RGBA sp = scratch[size_t(x)];
                    if ((sp.r | sp.g | sp.b | sp.a) == 0) continue;  // not reached by the fill
                    uint8_t* d = &dst[x].r;
                    const uint8_t* s = &sp.r;
                    const int sa = sp.a;
                    // Only r, g and b are combined per operation, and alpha becomes 255. Lighten
                    // and darken compare the destination scaled by the scratch alpha with the
                    // scratch colour, then add back the destination's remaining share.
                    for (int k = 0; k < 3; ++k) {
                        const int dv = d[k], sv = s[k];
                        int v = 0;
                        if (op == CompositeOp::add) v = std::min(255, dv + sv);
                        if (op == CompositeOp::subtract) v = std::max(0, dv - sv);
                        if (op == CompositeOp::lighten)
                            v = std::min(255, std::max((dv * sa) >> 8, sv) + ((dv * (255 - sa)) >> 8));
                        if (op == CompositeOp::darken)
                            v = std::min(255, std::min((dv * sa) >> 8, sv) + ((dv * (255 - sa)) >> 8));
                        d[k] = uint8_t(v);
                    }
                    dst[x].a = 255;
                }
            }
            // cells[X1] lies past the last walked group and is never read; it can receive the
            // right clip winding when w is a multiple of 4, so it is cleared every row.
            cells[size_t(X1)] = 0;
            // A leftover cell means an edge wrote where no processed group reads.
            for (int32_t x = X0; x < X1; ++x) ASSERT_EQ(cells[size_t(x)], 0) << "cell left behind";
        }
    }
};

struct Path {
    std::vector<std::vector<std::pair<int32_t, int32_t>>> subpaths;  // 24.8 vertices
};

Path randomPath(std::mt19937& rng, int32_t w, int32_t h) {
    std::uniform_int_distribution<int> nSub(1, 3), nPts(3, 7);
    // Vertices reach 12 px past the sides and 6 px past the top and bottom, so clip runs,
    // crossings and top and bottom clipping all occur.
    std::uniform_int_distribution<int32_t> xs(-12 * 256, (w + 12) * 256), ys(-6 * 256, (h + 6) * 256);
    std::uniform_int_distribution<int> snap(0, 3);
    Path p;
    for (int s = nSub(rng); s > 0; --s) {
        std::vector<std::pair<int32_t, int32_t>> sub;
        for (int k = nPts(rng); k > 0; --k) {
            int32_t x = xs(rng), y = ys(rng);
            if (snap(rng) == 0) x &= ~255;  // whole pixels and vertical edges too
            if (snap(rng) == 0) y &= ~255;
            sub.push_back({x, y});
        }
        p.subpaths.push_back(sub);
    }
    return p;
}

}  // namespace

TEST(Rasterizer, MatchesTheLiteralFixedPointRulesPixelForPixel) {
    // The fixed seed makes any failing case reproducible by its number.
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> byte(0, 255), size(1, 45), opPick(0, 4), bit(0, 1);
    int compared = 0;
    for (int iter = 0; iter < 1500; ++iter) {
        const int32_t w = size(rng), h = size(rng) / 2 + 1;
        const Path path = randomPath(rng, w, h);
        // Half the colours are opaque, so the full-coverage store is hit often.
        RGBA col{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(bit(rng) ? 255 : byte(rng))};
        const bool evenOdd = bit(rng);
        // Every third case picks one of the first five composite operations; the rest use blend.
        const CompositeOp op = iter % 3 == 0 ? CompositeOp(opPick(rng)) : CompositeOp::blend;

        std::vector<RGBA> expected(size_t(w) * size_t(h));
        // Both renderers start from the same random background.
        for (RGBA& p : expected) p = RGBA{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        std::vector<RGBA> actual = expected;

        RefRasterizer ref(w, h);
        // The reference closes each subpath back to its first vertex. The canvas gets no closing
        // lineTo, so the match depends on fill closing open subpaths.
        for (const auto& sub : path.subpaths)
            for (size_t k = 0; k < sub.size(); ++k) {
                const auto a = sub[k], b = sub[(k + 1) % sub.size()];
                ref.line(a.first, a.second, b.first, b.second);
            }
        ref.rasterize(expected, col, evenOdd, op);

        ImageRef<RGBA> view;
        view.width = w;
        view.height = h;
        view.pitch = int64_t(w) * 4;
        view.pixels = actual.data();
        Canvas c;
        c.initialize(view);
        c.fillStyle(col);
        c.state().fillRule = evenOdd ? WindingRule::EvenOdd : WindingRule::NonZero;
        c.state().compositeOp = op;
        c.beginPath();
        for (const auto& sub : path.subpaths) {
            // At these sizes, 24.8 integers divided by 256 are exact in float, so the canvas sees
            // the same grid points as the reference.
            c.moveTo(float(sub[0].first) / 256, float(sub[0].second) / 256);
            for (size_t k = 1; k < sub.size(); ++k) c.lineTo(float(sub[k].first) / 256, float(sub[k].second) / 256);
        }
        c.fill();

        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const RGBA e = expected[size_t(y * w + x)], a = actual[size_t(y * w + x)];
                ASSERT_TRUE(e == a) << "case " << iter << " (" << w << "x" << h << ", op " << int(op)
                                    << (evenOdd ? ", even-odd" : ", non-zero") << ") pixel " << x << "," << y
                                    << ": expected " << int(e.r) << " " << int(e.g) << " " << int(e.b) << " "
                                    << int(e.a) << ", got " << int(a.r) << " " << int(a.g) << " " << int(a.b)
                                    << " " << int(a.a);
                ++compared;
            }
    }
    // With average sizes near 23 x 12 pixels, 1500 cases compare about 420000 pixels; the bound
    // catches loops that compare almost nothing.
    EXPECT_GT(compared, 100000);
}

namespace {

// Literal arc: sweep normalisation, segment count, control points, and
// flattening by the sqrt(0.5) px rule (flatness in double, halves in float).
struct RefPath {
    RefRasterizer& ref;
    // A point maps as x' = m0 x + m1 y + m2 and y' = m3 x + m4 y + m5.
    float m[6];
    int64_t cx = 0, cy = 0, sx = 0, sy = 0;  // current and start, 24.8
    float lx = 0, ly = 0;                     // last point, px

    // Truncates towards zero: -0.3 px becomes -76, not -77.
    static int64_t fixed(float v) { return int64_t(v * 256.0f); }
    void tf(float x, float y, float& tx, float& ty) const {
        tx = m[0] * x + m[1] * y + m[2];
        ty = m[3] * x + m[4] * y + m[5];
    }
    void lineFixed(int64_t x, int64_t y) {
        ref.line(cx, cy, x, y);
        cx = x;
        cy = y;
    }
    void moveTo(float x, float y) {
        // Closes the previous subpath if it is still open.
        if (cx != sx || cy != sy) lineFixed(sx, sy);
        tf(x, y, lx, ly);
        cx = sx = fixed(lx);
        cy = sy = fixed(ly);
    }
    void lineTo(float x, float y) {
        tf(x, y, lx, ly);
        lineFixed(fixed(lx), fixed(ly));
    }
    // c1 and c2 are each control point's distance from the chord times the chord length. The curve
    // counts as flat when the summed distances are under sqrt(0.5) px; otherwise it is halved at t
    // = 0.5 by midpoints in float, and both halves recurse.
    void flatten(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
        const double dx = double(x3) - x0, dy = double(y3) - y0;
        const double c1 = std::fabs(dy * (double(x1) - x3) - dx * (double(y1) - y3));
        const double c2 = std::fabs(dy * (double(x2) - x3) - dx * (double(y2) - y3));
        if (0.5 * (dx * dx + dy * dy) > (c1 + c2) * (c1 + c2)) {
            lineFixed(fixed(x3), fixed(y3));
            return;
        }
        const float ax = (x0 + x1) * 0.5f, ay = (y0 + y1) * 0.5f, bx = (x1 + x2) * 0.5f, by = (y1 + y2) * 0.5f;
        const float ccx = (x2 + x3) * 0.5f, ccy = (y2 + y3) * 0.5f;
        const float abx = (ax + bx) * 0.5f, aby = (ay + by) * 0.5f, bcx = (bx + ccx) * 0.5f, bcy = (by + ccy) * 0.5f;
        const float mx = (abx + bcx) * 0.5f, my = (aby + bcy) * 0.5f;
        flatten(x0, y0, ax, ay, abx, aby, mx, my);
        flatten(mx, my, bcx, bcy, ccx, ccy, x3, y3);
    }
    // The points arrive already transformed; a cubic whose controls equal its end point only moves
    // the last point.
    void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
        const float x0 = lx, y0 = ly;
        lx = x3;
        ly = y3;
        if (x1 == x2 && x2 == x3 && y1 == y2 && y2 == y3) return;
        flatten(x0, y0, x1, y1, x2, y2, x3, y3);
    }
    // A clockwise sweep of a full turn or more becomes exactly one turn; any other is folded by
    // normalizePhase and then raised by a turn if negative. Anticlockwise sweeps are the mirror
    // image.
    void arc(float x, float y, float r, float a0, float a1, bool anticlockwise) {
        const float twoPi = 6.2831855f;
        float sweep = a1 - a0;
        if (!anticlockwise) {
            if (sweep >= twoPi) sweep = twoPi;
            else {
                sweep = normalizePhase(sweep);
                if (sweep < 0) sweep += twoPi;
            }
        } else {
            if (sweep <= -twoPi) sweep = -twoPi;
            else {
                sweep = normalizePhase(sweep);
                if (sweep > 0) sweep -= twoPi;
            }
        }
        float ca = std::cos(a0), sa = std::sin(a0);
        // A straight line joins the current point to the arc's start.
        lineTo(x + r * ca, y + r * sa);
        if (sweep == 0) return;
        // Segments of at most a quarter turn, with 0.01 rad of slack: a full turn gives
        // ceil(6.2732 / 1.5708) = 4, and a sweep 0.005 past a quarter turn stays one segment.
        const int n = std::max(1, int(std::ceil((std::fabs(sweep) - 0.01f) / 1.5707964f)));
        const float theta = sweep / float(n);
        // This is the arm length of the usual cubic circle approximation; for a quarter turn it is
        // 4/3 x tan(pi/8) x r ≈ 0.552 r.
        const float h = (4.0f / 3.0f) * std::tan(theta / 4.0f) * r;
        const float ct = std::cos(theta), st = std::sin(theta);
        for (int i = 0; i < n; ++i) {
            // Each new point comes from rotating the previous one by theta, not from the absolute
            // angle, so float error carries from segment to segment.
            const float cb = ca * ct - sa * st, sb = sa * ct + ca * st;
            float p[6];
            // The controls sit h along the tangent, forward from the start and backward from the
            // end.
            tf(x + r * ca - h * sa, y + r * sa + h * ca, p[0], p[1]);
            tf(x + r * cb + h * sb, y + r * sb - h * cb, p[2], p[3]);
            tf(x + r * cb, y + r * sb, p[4], p[5]);
            cubicTo(p[0], p[1], p[2], p[3], p[4], p[5]);
            ca = cb;
            sa = sb;
        }
    }
};

}  // namespace

TEST(Rasterizer, ArcsMatchTheLiteralSegmentAndFlatteningRules) {
    std::mt19937 rng(4242);
    // Centres from -5 to 45 on a 41 x 33 view put arcs partly or wholly outside it.
    std::uniform_real_distribution<float> pos(-5.0f, 45.0f), rad(0.0f, 30.0f), ang(-9.0f, 9.0f), tr(-6.0f, 6.0f);
    std::uniform_int_distribution<int> byte(0, 255), bit(0, 1);
    for (int iter = 0; iter < 400; ++iter) {
        const int32_t w = 41, h = 33;
        const float cxp = pos(rng), cyp = pos(rng), r = bit(rng) ? rad(rng) : rad(rng) / 8;
        // The end angle is either random or one or two full turns past the start, which exercises
        // the full-turn clamp.
        const float a0 = ang(rng), a1 = bit(rng) ? ang(rng) : a0 + 6.2831855f * float(bit(rng) + 1);
        const bool anti = bit(rng), evenOdd = bit(rng), circle = iter % 4 == 0;
        const float tx = tr(rng), ty = tr(rng);
        const RGBA col{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(bit(rng) ? 255 : byte(rng))};

        std::vector<RGBA> expected(size_t(w) * size_t(h), RGBA{17, 34, 51, 68});
        std::vector<RGBA> actual = expected;

        RefRasterizer ref(w, h);
        RefPath rp{ref, {1, 0, tx, 0, 1, ty}};
        if (circle) {
            // Every fourth case checks fillCircle against a move to the rightmost point followed
            // by a clockwise full turn.
            rp.moveTo(cxp + r, cyp);
            rp.arc(cxp, cyp, r, 0, 6.2831855f, false);
        } else {
            rp.moveTo(cxp, cyp);  // a pie slice: centre, arc, back
            rp.arc(cxp, cyp, r, a0, a1, anti);
        }
        // Closes the slice, or the circle, back to its starting point before rasterising.
        if (rp.cx != rp.sx || rp.cy != rp.sy) rp.lineFixed(rp.sx, rp.sy);
        ref.rasterize(expected, col, evenOdd, CompositeOp::blend);

        ImageRef<RGBA> view;
        view.width = w;
        view.height = h;
        view.pitch = int64_t(w) * 4;
        view.pixels = actual.data();
        Canvas c;
        c.initialize(view);
        c.fillStyle(col);
        // The same translation as the reference's matrix.
        c.translate(tx, ty);
        c.state().fillRule = evenOdd ? WindingRule::EvenOdd : WindingRule::NonZero;
        if (circle) {
            c.fillCircle(cxp, cyp, r);
        } else {
            c.beginPath();
            c.moveTo(cxp, cyp);
            c.arc(cxp, cyp, r, a0, a1, anti);
            c.fill();
        }
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(expected[i] == actual[i]) << "case " << iter << (circle ? " circle" : " arc") << " r " << r
                                                  << " angles " << a0 << " " << a1 << (anti ? " anticlockwise" : "")
                                                  << " pixel " << i % size_t(w) << "," << i / size_t(w);
    }
}
