// Floating-point environment of the host entry points.
//
// `FPEnvironmentGuard` saves the calling thread's SSE control and status
// register (MXCSR) and x87 control word, sets them to 0x9FFF (flush to zero,
// denormals are zero, every exception masked, round to nearest, the six
// status flags set) and 0x037F (every exception masked, 64-bit extended
// precision, round to nearest), and restores both when it goes out of scope,
// on every return path. Put one at the top of each host entry point that
// describes, creates, runs, resets or destroys an instance or its editor.
//
// x86-64 only. Threads: any; only the calling thread's state changes.
#pragma once

#include <cstdint>

namespace brumo {

constexpr uint32_t kGuardMXCSR = 0x9FFF;
constexpr uint16_t kGuardX87ControlWord = 0x037F;

uint32_t getSSEControlState() noexcept;
void setSSEControlState(uint32_t mxcsr) noexcept;

// The x87 control word as stored by the processor.
uint16_t getFPUControlState() noexcept;

// Clears the pending x87 exception flags, then loads the control word.
void setFPUControlState(uint16_t controlWord) noexcept;

class FPEnvironmentGuard {
public:
    FPEnvironmentGuard() noexcept;
    ~FPEnvironmentGuard();
    FPEnvironmentGuard(const FPEnvironmentGuard&) = delete;
    FPEnvironmentGuard& operator=(const FPEnvironmentGuard&) = delete;

private:
    uint32_t _savedMXCSR;
    uint16_t _savedControlWord;
};

}  // namespace brumo
