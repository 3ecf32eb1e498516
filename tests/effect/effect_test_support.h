// Test helpers for the effect: an owned client with plain-value parameter
// setters, stereo signals, and an allocation counter.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/core/nogc.h"
#include "effect/main.h"

namespace velto_test {

struct Signal {
    std::vector<float> left, right;

    Signal() = default;
    explicit Signal(size_t n) : left(n, 0.0f), right(n, 0.0f) {}

    // Uniform noise in [-amplitude, amplitude), different on both channels.
    static Signal noise(size_t n, float amplitude, uint32_t seed) {
        Signal s(n);
        uint32_t x = seed * 2654435761u + 1;
        auto next = [&] {
            x = x * 1664525u + 1013904223u;
            return (static_cast<float>(x >> 8) / 16777216.0f * 2.0f - 1.0f) * amplitude;
        };
        for (size_t i = 0; i < n; ++i) {
            s.left[i] = next();
            s.right[i] = next();
        }
        return s;
    }

    Signal negated() const {
        Signal s = *this;
        for (float& v : s.left) v = -v;
        for (float& v : s.right) v = -v;
        return s;
    }

    bool sameBits(const Signal& o) const {
        return left.size() == o.left.size() &&
               std::memcmp(left.data(), o.left.data(), left.size() * sizeof(float)) == 0 &&
               std::memcmp(right.data(), o.right.data(), right.size() * sizeof(float)) == 0;
    }
};

// A VeltoTubeClient made and destroyed as a binding does.
struct Effect {
    velto::VeltoTubeClient* client = brumo::Client::create<velto::VeltoTubeClient>();

    Effect() = default;
    Effect(const Effect&) = delete;
    ~Effect() { brumo::destroyAndFree(client); }

    // Sets a parameter to a plain value (enumerations and booleans by their
    // integer value) through its normalised form, as a host would.
    void setPlain(int index, double v) {
        brumo::Parameter* p = client->param(index);
        if (auto* f = dynamic_cast<brumo::FloatParameter*>(p)) {
            p->setFromHost(f->toNormalized(v));
        } else if (auto* i = dynamic_cast<brumo::IntegerParameter*>(p)) {
            p->setFromHost((v - i->minValue()) / (i->maxValue() - i->minValue()));
        } else {
            p->setFromHost(v != 0 ? 1.0 : 0.0);
        }
    }

    double plain(int index) const {
        return static_cast<brumo::FloatParameter*>(client->param(index))->value();
    }

    // Every stage on, hot settings.
    void setAllOn() {
        setPlain(velto::paramBadtripOn, 1);
        setPlain(velto::paramBadtripAmount, 60);
        setPlain(velto::paramExciter, 1);
        setPlain(velto::paramEqOn, 1);
        setPlain(velto::paramLowGain, 6);
        setPlain(velto::paramMidGain, -4);
        setPlain(velto::paramHighGain, 3);
        setPlain(velto::paramFilterOn, 1);
        setPlain(velto::paramLpCutoff, 5000);
        setPlain(velto::paramLimiterOn, 1);
    }

    void reset(double rate, int maxFrames) { client->resetFromHost(rate, maxFrames, 2, 2); }

    // Runs the signal through in host blocks of the given size.
    Signal process(const Signal& in, int block) {
        Signal out(in.left.size());
        processInto(in, out, block);
        return out;
    }

    void processInto(const Signal& in, Signal& out, int block) {
        for (size_t start = 0; start < in.left.size(); start += static_cast<size_t>(block)) {
            const int n = static_cast<int>(std::min(in.left.size() - start, static_cast<size_t>(block)));
            float* ins[2] = {const_cast<float*>(in.left.data() + start),
                             const_cast<float*>(in.right.data() + start)};
            float* outs[2] = {out.left.data() + start, out.right.data() + start};
            client->processAudioFromHost(ins, 2, outs, 2, n, brumo::TimeInfo{});
        }
    }
};

// Counts malloc, calloc and realloc calls made while it exists (in builds
// without sanitizers, which own the allocator).
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    long count() const;
};

}  // namespace velto_test
