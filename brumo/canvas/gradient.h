// Colour gradient: stops and the lookup table the gradient blitters index.
//
// Stops are (position in [0, 1], RGBA colour word with r in the lowest
// byte). The lookup table is rebuilt on demand after a change: stops sorted
// stably by position, size L between 32 and 1024 (enough entries that
// neighbouring entries differ by about one step of the steepest channel),
// colours interpolated linearly between the stops' entries int(position x L)
// and held constant before the first and after the last stop.
//
// Threads: one user at a time.
#pragma once

#include <cstdint>

#include "brumo/core/vec.h"

namespace brumo {

class Gradient {
public:
    struct Stop {
        uint32_t color;
        float position;
    };

    Gradient() noexcept = default;
    virtual ~Gradient() = default;
    Gradient(const Gradient&) = delete;
    Gradient& operator=(const Gradient&) = delete;

    // Appends a stop; the position is clamped to [0, 1] (NaN counts as 0).
    virtual void addStop(float position, uint32_t color) noexcept;
    virtual void reset() noexcept;
    virtual int32_t length() noexcept { return int32_t(stops.length()); }
    virtual int32_t lutLength() noexcept;
    virtual const uint32_t* getLookup() noexcept;
    virtual bool hasChanged() noexcept { return changed; }
    // True while every stop added since the last reset is opaque.
    virtual bool isOpaque() noexcept { return opaque; }

    Vec<Stop> stops;
    Vec<uint32_t> lookup;
    bool changed = true;
    bool opaque = true;

private:
    void initLookup() noexcept;
};

}  // namespace brumo
