// MXCSR and x87 control word access.
#include "brumo/core/fpcontrol.h"

#include <xmmintrin.h>

namespace brumo {

uint32_t getSSEControlState() noexcept {
    return _mm_getcsr();
}

void setSSEControlState(uint32_t mxcsr) noexcept {
    _mm_setcsr(mxcsr);
}

uint16_t getFPUControlState() noexcept {
    uint16_t controlWord;
    asm volatile("fnstcw %0" : "=m"(controlWord));
    return controlWord;
}

void setFPUControlState(uint16_t controlWord) noexcept {
    // Loading a control word that unmasks a pending exception would raise it
    // at the next x87 instruction: clear the flags first.
    asm volatile(
        "fnclex\n\t"
        "fldcw %0"
        :
        : "m"(controlWord));
}

FPEnvironmentGuard::FPEnvironmentGuard() noexcept {
    _savedMXCSR = getSSEControlState();
    setSSEControlState(kGuardMXCSR);
    _savedControlWord = getFPUControlState();
    setFPUControlState(kGuardX87ControlWord);
}

FPEnvironmentGuard::~FPEnvironmentGuard() {
    setSSEControlState(_savedMXCSR);
    setFPUControlState(_savedControlWord);
}

}  // namespace brumo
