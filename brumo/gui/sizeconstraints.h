// Which window sizes an editor accepts.
//
// `SizeConstraints` is a plain value record: a default size (the size at
// scale 1) and one of four kinds of constraint: a continuous scale range, a
// list of scales, a continuous size range, or a list of scales per axis. The
// root asks it for the largest valid size that fits a window (the UI size);
// the window resizer and the hosts ask for the valid size nearest to a wanted
// one. A size from a scale s is (int(defaultWidth x s + 0.5),
// int(defaultHeight x s + 0.5)) in single precision.
//
// Not here: the window or the UI themselves; only arithmetic on sizes.
// Limits: at most 24 scales per list; a list kind with no scale uses its
// first (unset) entry; the default size must not be zero.
//
// Threads: a value; any thread, no state shared.
#pragma once

#include <cstdint>

namespace brumo {

enum class SizeConstraintsKind : int32_t {
    scaleRange = 0,
    scaleList = 1,
    sizeRange = 2,
    axisScaleLists = 3,
};

struct SizeConstraints {
    static constexpr int32_t maxScales = 24;

    SizeConstraintsKind kind = SizeConstraintsKind::scaleRange;
    int32_t defaultWidth = 0;
    int32_t defaultHeight = 0;
    int32_t scaleCountX = 0;
    float scalesX[maxScales];
    int32_t scaleCountY = 0;
    float scalesY[maxScales];
    float minScale;
    float maxScale;
    int32_t minWidth = 0, minHeight = 0;
    int32_t maxWidth = 0, maxHeight = 0;

    // Every float field NaN, every integer 0, kind scaleRange.
    SizeConstraints() noexcept;

    // The four ways to build one. Lists longer than 24 keep their first 24.
    static SizeConstraints scaleRange(int32_t defaultWidth, int32_t defaultHeight, float minScale,
                                      float maxScale) noexcept;
    static SizeConstraints scaleList(int32_t defaultWidth, int32_t defaultHeight, const float* scales,
                                     int32_t count) noexcept;
    static SizeConstraints sizeRange(int32_t defaultWidth, int32_t defaultHeight, int32_t minWidth,
                                     int32_t minHeight, int32_t maxWidth, int32_t maxHeight) noexcept;
    static SizeConstraints axisScaleLists(int32_t defaultWidth, int32_t defaultHeight, const float* scalesX,
                                          int32_t countX, const float* scalesY, int32_t countY) noexcept;

    // In/out: the largest valid size that fits in (*width, *height).
    void getMaxSmallerValidSize(int32_t* width, int32_t* height) const noexcept;
    // In/out: the valid size nearest to (*width, *height).
    void getNearestValidSize(int32_t* width, int32_t* height) const noexcept;

    // Queries on the kind and the lists.
    bool isResizable() const noexcept;
    bool isResizableHorizontally() const noexcept;
    bool isResizableVertically() const noexcept;
    bool isAspectRatioPreserved() const noexcept;

    // (int(defaultWidth x s + 0.5), int(defaultHeight x s + 0.5)).
    void sizeOfScale(float s, int32_t* width, int32_t* height) const noexcept;
};

}  // namespace brumo
