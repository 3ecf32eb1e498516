// The port numbers of an LV2 instance, in one place: the manifest generator
// declares them and `connect_port` reads them.
//
// Parameters first (port number = parameter index), then the audio inputs,
// the audio outputs, the latency output (only when there are outputs), the
// events input and the events output.
#pragma once

#include <cstdint>

namespace brumo {

struct LV2PortLayout {
    uint32_t numParams = 0;
    uint32_t numInputs = 0;
    uint32_t numOutputs = 0;

    enum class Kind { parameter, audioInput, audioOutput, latency, eventsInput, eventsOutput, none };
    struct Port {
        Kind kind;
        uint32_t index;  // of the parameter, input or output; 0 for the others
    };

    constexpr uint32_t firstInput() const { return numParams; }
    constexpr uint32_t firstOutput() const { return firstInput() + numInputs; }
    constexpr bool hasLatency() const { return numOutputs > 0; }
    constexpr uint32_t latency() const { return firstOutput() + numOutputs; }  // when hasLatency()
    constexpr uint32_t eventsInput() const { return latency() + (hasLatency() ? 1u : 0u); }
    constexpr uint32_t eventsOutput() const { return eventsInput() + 1; }

    // What port number p is.
    constexpr Port port(uint32_t p) const {
        if (p < firstInput()) return {Kind::parameter, p};
        if (p < firstOutput()) return {Kind::audioInput, p - firstInput()};
        if (p < firstOutput() + numOutputs) return {Kind::audioOutput, p - firstOutput()};
        if (hasLatency() && p == latency()) return {Kind::latency, 0};
        if (p == eventsInput()) return {Kind::eventsInput, 0};
        if (p == eventsOutput()) return {Kind::eventsOutput, 0};
        return {Kind::none, 0};
    }
};

}  // namespace brumo
