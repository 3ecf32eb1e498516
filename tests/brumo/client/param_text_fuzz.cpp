// Fuzzes the reading of parameter texts (a host passes any text it likes)
// and the texts written back: a text is refused or gives a normalised value
// in [0, 1]; storing it never yields NaN; writing the value never overruns
// the buffer it is given.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brumo/client/params.h"
#include "brumo/core/math.h"

using namespace brumo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const labels[] = {"Soft", "Hard", "Fold"};
    static BoolParameter boolean(0, "On", true);
    static IntegerParameter integer(1, "Steps", "", -5, 10, 4);
    static EnumParameter enumeration(2, "Mode", labels, 3, 1);
    static LinearFloatParameter linear(3, "Mix", "%", 0.0, 100.0, 80.0);
    static LogFloatParameter logarithmic(4, "Cutoff", "Hz", 20.0, 20000.0, 1000.0);
    static GainParameter gain(5, "Gain", 24.0, -4.0, 2.0);
    static PowFloatParameter power(6, "Curve", "", 0.0, 10.0, 2.5, 3.0);
    Parameter* all[] = {&boolean, &integer, &enumeration, &linear, &logarithmic, &gain, &power};

    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a zero byte when read
    for (Parameter* p : all) {
        double n = 0.5;
        if (p->normalizedValueFromString(text.c_str(), &n)) {
            if (!(n >= 0.0 && n <= 1.0)) std::abort();
            p->setFromHost(n);
        } else if (!std::isnan(n)) {
            std::abort();
        }
        if (std::isnan(p->getNormalized())) std::abort();
        // Exact-size heap buffers: ASan sees any write past them.
        const size_t room = size % 9;
        char* buffer = static_cast<char*>(std::malloc(room == 0 ? 1 : room));
        p->toStringN(buffer, room);
        p->stringFromNormalizedValue(n, buffer, room);
        if (room != 0 && std::memchr(buffer, 0, room) == nullptr) std::abort();
        std::free(buffer);
    }
    // The bare reader on the unterminated bytes copied with a terminator.
    const char* end = nullptr;
    stb__clex_parse_number_literal(text.c_str(), &end, nullptr, true);
    if (end < text.c_str() || end > text.c_str() + text.size()) std::abort();
    return 0;
}
