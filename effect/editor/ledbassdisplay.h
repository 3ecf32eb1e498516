// A lamp fed like a level display: it has the level display's fields, feed
// and FIFO (leveldisplay.h), but draws a circle, as the clip lamps do
// (ledinputdisplay.h), in (165, 35, 35) at the alpha brightness x 255,
// centred on its box with a radius of half its height. Each timer tick
// drains up to 512 values from the FIFO and queues a redraw of the Raw layer
// when any came. The editor does not create one.
//
// Threads: the feeds on the audio thread (as the level display's);
// `onAnimate` on the timer thread; drawing on the event thread or a worker.
#pragma once

#include <cstdint>

#include "brumo/gui/element.h"
#include "effect/editor/leveldisplay.h"

namespace velto {

class UILedBassDisplay : public UILevelDisplay {
public:
    static constexpr int32_t numDrainedValues = 512;

    explicit UILedBassDisplay(brumo::UIContext* context,
                              uint32_t flags = brumo::drawsRaw | brumo::drawsPBR | brumo::animated) noexcept;

    void onDrawRaw(brumo::ImageRef<brumo::RGBA> rawMap, const brumo::Box* dirtyRects, size_t count) override;
    void onAnimate(double dt, double time) override;

    // The colour of the lamp: (165, 35, 35) at alpha brightness x 255
    // (truncated, and held to 0..255).
    brumo::RGBA lampColor() const noexcept;

    float drainedValues[numDrainedValues];
    float brightness = 1.0f;
};

}  // namespace velto
