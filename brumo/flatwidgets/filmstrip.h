// What the film-strip widgets compute, apart from the element they live in:
// which frame a value shows, where a knob can be grabbed, how a drag moves a
// value and holds it at the ends, and the strip's frames at the widget's
// size, resampled on first use and kept until the size changes.
//
// A film strip is one RGBA picture holding numFrames frames of equal height
// stacked top to bottom; frame k shows the normalised value k / (numFrames - 1).
//
// Values are normalised (0 to 1) doubles; pointer positions are local pixels.
// Nothing here converts a value that may be NaN or out of range to an
// integer: values are clamped in floating point first, and a NaN value shows
// frame 0 and never moves a parameter.
//
// Threads: no state of their own. The frame cache is written by the widget's
// draw hook (a pool worker during the frame), one widget per cache.
#pragma once

#include <cstdint>

#include "brumo/graphics/box.h"
#include "brumo/graphics/image.h"

namespace brumo {

// Frame shown for a normalised value: round((numFrames - 1) x v) in single
// precision, clamped to 0 .. numFrames - 1. NaN gives 0.
int32_t filmstripFrameForValue(double normalized, int32_t numFrames) noexcept;

// True when local point (x, y) lies inside the circle inscribed in the
// largest centred square of a w x h widget (the knob's grip).
bool knobGripContains(int32_t x, int32_t y, int32_t w, int32_t h) noexcept;

// Value aimed at by a drag step of `delta` pixels along the drag axis (down
// or left positive: it lowers the value) on a widget `extent` pixels long:
// start - (delta / extent) x factor x sensitivity, with factor 0.1 when
// `fine` and 1 otherwise (the product in single precision, the difference
// in double). A widget without extent does not move the value.
double filmstripDragTarget(double start, int32_t delta, int32_t extent, float sensitivity, bool fine) noexcept;

// Where the pointer stood when a drag reached an end of the range; the value
// holds at that end while the pointer stays beyond it.
struct DragCrosspoints {
    float crossAtZero;  // +infinity when none
    float crossAtOne;   // -infinity when none
    DragCrosspoints() noexcept { clear(); }
    void clear() noexcept;
};

// One drag event: `t` is the pointer position along the axis (y, or -x for a
// horizontal slider), `start` the value before the event and `target` the
// value aimed at. Updates the crosspoints and answers true with *value (in
// [0, 1]) when the parameter should take a new value; false when the
// pointer is held beyond an end, when the value would not change, or when
// start or target is NaN.
bool followDrag(double start, double target, float t, DragCrosspoints& cross, double* value) noexcept;

// Resamples src into dst (both whole views). Equal sizes copy the rows.
// Otherwise the resampler's filter 11, edges clamped, either on four plain
// 8-bit channels (alphaWeighted false) or on sRGB colour weighted by alpha
// (alphaWeighted true). Answers false when the resampler refused (no memory);
// dst is then unchanged.
bool resizePicture(ImageRef<RGBA> src, ImageRef<RGBA> dst, bool alphaWeighted) noexcept;

// The strip at a widget's size: width x (height x numFrames). Resizes
// `scaled` and forgets every cached frame only when that size differs from
// the current one; answers whether it did.
bool sizeScaledFilmstrip(OwnedImage<RGBA>& scaled, uint8_t* frameCached, int32_t numFrames, int32_t width,
                         int32_t height) noexcept;

// Rectangle of frame `frame` inside the scaled strip.
Box filmstripFrameRect(const OwnedImage<RGBA>& scaled, int32_t numFrames, int32_t frame) noexcept;

// Makes frame `frame` of `scaled` up to date from `strip`, once per size:
// nothing when frameCached[frame] is set; else the frame's rows are
// resampled (or copied when the sizes agree) and the entry set.
void cacheFilmstripFrame(const OwnedImage<RGBA>& strip, OwnedImage<RGBA>& scaled, uint8_t* frameCached,
                         int32_t numFrames, int32_t frame, bool alphaWeighted) noexcept;

}  // namespace brumo
