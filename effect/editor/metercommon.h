// What the editor's meter widgets share: the insets the level displays and
// lamps derive from their height, the flat depth they draw in the PBR
// layer, and the lamp circle.
//
// Threads: called from the widgets' reflow and draw hooks (event thread or
// drawing workers), each inside its own element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/canvas/canvas.h"
#include "brumo/core/ringbuf.h"
#include "brumo/graphics/box.h"
#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace velto::meter {

// Frames the meters' fixed push buffers hold.
constexpr int32_t kPushPiece = 512;

// Pushes map(values[i]) for a chunk of any length through a fixed buffer, a
// piece at a time: the audio thread never allocates, whatever the host's
// block length. A piece that finds the consumer holding the FIFO is dropped,
// as a whole chunk would be.
template <class Map>
void pushMapped(brumo::TimedFIFO<float>& fifo, float (&piece)[kPushPiece], const float* values, int32_t frames,
                float sampleRate, Map map) noexcept {
    for (int32_t start = 0; start < frames; start += kPushPiece) {
        const int32_t n = frames - start < kPushPiece ? frames - start : kPushPiece;
        for (int32_t i = 0; i < n; ++i) piece[i] = map(values[start + i]);
        fifo.pushSamples(piece, n, sampleRate);
    }
}

// unit = height / 130, margin = 10 units.
inline void insetsFromHeight(int32_t height, float& unit, float& margin) noexcept {
    unit = float(height) / 130.0f;
    margin = 10.0f * unit;
}

// Depth 15000 under every dirty rectangle (map coordinates); diffuse and
// material stay as they are.
inline void fillFlatDepth(brumo::ImageRef<brumo::L16> depthMap, const brumo::Box* dirtyRects,
                          size_t count) noexcept {
    for (size_t r = 0; r < count; ++r)
        for (int32_t y = dirtyRects[r].min.y; y < dirtyRects[r].max.y; ++y)
            for (int32_t x = dirtyRects[r].min.x; x < dirtyRects[r].max.x; ++x)
                depthMap.row(y)[x] = brumo::L16{15000};
}

// A lamp: a circle of colour c with radius height / 2, centred on the
// element (whole-pixel halves), drawn into each dirty rectangle of the map.
// Centred on the element rather than on each rectangle, so that redrawing
// part of the box does not move the lamp. The map starts at the visible
// part of the element (bounds may begin left of or above the root).
inline void drawLamp(brumo::Canvas& canvas, brumo::ImageRef<brumo::RGBA> map, brumo::Box bounds,
                     const brumo::Box* dirtyRects, size_t count, brumo::RGBA c) noexcept {
    const int32_t w = bounds.width(), h = bounds.height();
    const int32_t ox = bounds.min.x < 0 ? -bounds.min.x : 0;
    const int32_t oy = bounds.min.y < 0 ? -bounds.min.y : 0;
    for (size_t r = 0; r < count; ++r) {
        const brumo::Box& d = dirtyRects[r];
        canvas.initialize(map.crop(d));
        canvas.translate(-float(d.min.x + ox), -float(d.min.y + oy));
        canvas.fillStyle(c);
        canvas.fillCircle(float(w / 2), float(h / 2), float(h) / 2.0f);
    }
}

}  // namespace velto::meter
