/*
 * Resolves wanted window sizes against a SizeConstraints record, choosing by kind between
 * continuous scale clamping, picks from a scale list, and width/height clamps. Every size made
 * from a scale goes through roundedProduct, so sizeOfScale and the per-axis list paths round the
 * same way. getNearestValidSize reuses getMaxSmallerValidSize for size ranges. The
 * anonymous-namespace helpers only read the arrays they are given and keep no state.
 */
#include "brumo/gui/sizeconstraints.h"

#include <cmath>

namespace brumo {

namespace {

float clampScale(float s, float lo, float hi) noexcept {
    // A NaN s fails the comparison and becomes lo. Example: s 3 with range [0.5, 2] gives 2.
    s = s > lo ? s : lo;  // max(minScale, s)
    return hi < s ? hi : s;  // min(maxScale, s)
}

// Index of the scale nearest to r (smallest absolute difference, first on
// ties). An empty list answers 0, its first (unset) entry.
int32_t nearestScale(const float* scales, int32_t count, float r) noexcept {
    int32_t best = 0;
    // Starts at infinity so the first finite difference wins; a NaN r never passes the strict test
    // and leaves 0.
    float bestDiff = INFINITY;
    for (int32_t i = 0; i < count; ++i) {
        const float d = std::fabs(r - scales[i]);
        if (d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best;
}

// Index of the largest scale not above r (smallest non-negative r - scale,
// first on ties); when every scale exceeds r, the nearest one.
int32_t largestScaleNotAbove(const float* scales, int32_t count, float r) noexcept {
    int32_t best = -1;
    float bestDiff = INFINITY;
    for (int32_t i = 0; i < count; ++i) {
        const float d = r - scales[i];
        // Negative differences belong to scales above r and are skipped; the strict test keeps the
        // first of equal differences.
        if (d >= 0 && d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    return best >= 0 ? best : nearestScale(scales, count, r);
}

// Rounds half up for positive products. Example: 301 x 0.5 = 150.5, plus 0.5 truncates to 151.
int32_t roundedProduct(int32_t size, float s) noexcept { return int32_t(float(size) * s + 0.5f); }

}  // namespace

// NaN marks the scales and list entries that no factory has set.
SizeConstraints::SizeConstraints() noexcept : minScale(NAN), maxScale(NAN) {
    for (int32_t i = 0; i < maxScales; ++i) {
        scalesX[i] = NAN;
        scalesY[i] = NAN;
    }
}

SizeConstraints SizeConstraints::scaleRange(int32_t w, int32_t h, float lo, float hi) noexcept {
    SizeConstraints c;
    c.kind = SizeConstraintsKind::scaleRange;
    c.defaultWidth = w;
    c.defaultHeight = h;
    c.minScale = lo;
    c.maxScale = hi;
    return c;
}

SizeConstraints SizeConstraints::scaleList(int32_t w, int32_t h, const float* scales, int32_t count) noexcept {
    SizeConstraints c;
    c.kind = SizeConstraintsKind::scaleList;
    c.defaultWidth = w;
    c.defaultHeight = h;
    // Negative counts become 0 and counts above maxScales keep the first 24.
    c.scaleCountX = count < 0 ? 0 : (count > maxScales ? maxScales : count);
    for (int32_t i = 0; i < c.scaleCountX; ++i) c.scalesX[i] = scales[i];
    return c;
}

SizeConstraints SizeConstraints::sizeRange(int32_t w, int32_t h, int32_t minW, int32_t minH, int32_t maxW,
                                           int32_t maxH) noexcept {
    SizeConstraints c;
    c.kind = SizeConstraintsKind::sizeRange;
    c.defaultWidth = w;
    c.defaultHeight = h;
    c.minWidth = minW;
    c.minHeight = minH;
    c.maxWidth = maxW;
    c.maxHeight = maxH;
    return c;
}

SizeConstraints SizeConstraints::axisScaleLists(int32_t w, int32_t h, const float* sx, int32_t countX,
                                                const float* sy, int32_t countY) noexcept {
    SizeConstraints c;
    c.kind = SizeConstraintsKind::axisScaleLists;
    c.defaultWidth = w;
    c.defaultHeight = h;
    c.scaleCountX = countX < 0 ? 0 : (countX > maxScales ? maxScales : countX);
    c.scaleCountY = countY < 0 ? 0 : (countY > maxScales ? maxScales : countY);
    for (int32_t i = 0; i < c.scaleCountX; ++i) c.scalesX[i] = sx[i];
    for (int32_t i = 0; i < c.scaleCountY; ++i) c.scalesY[i] = sy[i];
    return c;
}

void SizeConstraints::sizeOfScale(float s, int32_t* width, int32_t* height) const noexcept {
    *width = roundedProduct(defaultWidth, s);
    *height = roundedProduct(defaultHeight, s);
}

void SizeConstraints::getMaxSmallerValidSize(int32_t* width, int32_t* height) const noexcept {
    const int32_t w = *width, h = *height;
    switch (kind) {
        case SizeConstraintsKind::scaleRange: {
            // The smaller ratio makes both sides fit. Example: default 400x300 and window 800x450
            // give ratios 2 and 1.5, so 1.5 yields 600x450.
            const float sx = float(w) / float(defaultWidth), sy = float(h) / float(defaultHeight);
            sizeOfScale(clampScale(sx < sy ? sx : sy, minScale, maxScale), width, height);
            return;
        }
        case SizeConstraintsKind::scaleList: {
            int32_t best = -1;
            // Each candidate's leftover is measured in 64 bits so adding two large differences
            // cannot overflow.
            int64_t bestLeft = 0;
            for (int32_t i = 0; i < scaleCountX; ++i) {
                int32_t W, H;
                sizeOfScale(scalesX[i], &W, &H);
                // Only scales whose whole size fits both sides are candidates.
                if (W > w || H > h) continue;
                const int64_t left = int64_t(w - W) + int64_t(h - H);
                if (best < 0 || left < bestLeft) {
                    best = i;
                    bestLeft = left;
                }
            }
            // If no scale fits, the first list entry is used even though it exceeds the window.
            sizeOfScale(scalesX[best < 0 ? 0 : best], width, height);
            return;
        }
        case SizeConstraintsKind::sizeRange: {
            // The minimum is applied before the maximum, so the maximum wins when minWidth exceeds
            // maxWidth.
            int32_t cw = w > minWidth ? w : minWidth;
            int32_t ch = h > minHeight ? h : minHeight;
            *width = cw < maxWidth ? cw : maxWidth;
            *height = ch < maxHeight ? ch : maxHeight;
            return;
        }
        case SizeConstraintsKind::axisScaleLists: {
            // The ratio is taken from w + 0.5, so a scale whose product lies up to half a pixel
            // above w still counts as not above. Example: default 100 and w 150 give rx 1.505.
            const float rx = (float(w) + 0.5f) / float(defaultWidth);
            const float ry = (float(h) + 0.5f) / float(defaultHeight);
            *width = roundedProduct(defaultWidth, scalesX[largestScaleNotAbove(scalesX, scaleCountX, rx)]);
            *height = roundedProduct(defaultHeight, scalesY[largestScaleNotAbove(scalesY, scaleCountY, ry)]);
            return;
        }
    }
}

void SizeConstraints::getNearestValidSize(int32_t* width, int32_t* height) const noexcept {
    const int32_t w = *width, h = *height;
    // The ratios are measured against the default size, which must not be zero.
    const float rx = float(w) / float(defaultWidth), ry = float(h) / float(defaultHeight);
    switch (kind) {
        case SizeConstraintsKind::scaleRange:
            // Averages the two ratios. Example: default 400x300 and wanted 800x450 give (2 + 1.5)
            // / 2 = 1.75, so 700x525.
            sizeOfScale(clampScale((rx + ry) * 0.5f, minScale, maxScale), width, height);
            return;
        case SizeConstraintsKind::scaleList:
            // One shared scale for both axes keeps the default aspect ratio, so the averaged ratio
            // is matched.
            sizeOfScale(scalesX[nearestScale(scalesX, scaleCountX, (rx + ry) * 0.5f)], width, height);
            return;
        case SizeConstraintsKind::sizeRange:
            getMaxSmallerValidSize(width, height);  // the same clamps
            return;
        case SizeConstraintsKind::axisScaleLists:
            *width = roundedProduct(defaultWidth, scalesX[nearestScale(scalesX, scaleCountX, rx)]);
            *height = roundedProduct(defaultHeight, scalesY[nearestScale(scalesY, scaleCountY, ry)]);
            return;
    }
}

bool SizeConstraints::isResizable() const noexcept {
    switch (kind) {
        case SizeConstraintsKind::scaleRange:
        case SizeConstraintsKind::sizeRange: return true;
        // A list with one scale allows only one size.
        case SizeConstraintsKind::scaleList: return scaleCountX > 1;
        case SizeConstraintsKind::axisScaleLists: return scaleCountX > 1 || scaleCountY > 1;
    }
    return false;
}

bool SizeConstraints::isResizableHorizontally() const noexcept {
    switch (kind) {
        case SizeConstraintsKind::scaleRange:
        // These two kinds answer true whatever the bounds or the list length.
        case SizeConstraintsKind::scaleList: return true;
        case SizeConstraintsKind::axisScaleLists: return scaleCountX > 1;
        case SizeConstraintsKind::sizeRange: return minWidth != maxWidth;
    }
    return false;
}

bool SizeConstraints::isResizableVertically() const noexcept {
    switch (kind) {
        case SizeConstraintsKind::scaleRange:
        case SizeConstraintsKind::scaleList: return true;
        case SizeConstraintsKind::axisScaleLists: return scaleCountY > 1;
        case SizeConstraintsKind::sizeRange: return minHeight != maxHeight;
    }
    return false;
}

bool SizeConstraints::isAspectRatioPreserved() const noexcept {
    switch (kind) {
        case SizeConstraintsKind::scaleRange: return true;
        // A scale list keeps the default ratio when it has more than one scale; size ranges and
        // per-axis lists answer false.
        case SizeConstraintsKind::scaleList: return scaleCountX > 1;
        default: return false;
    }
}

}  // namespace brumo
