// Fuzz target: any parameter values a host can send (including normalised
// values outside [0, 1]), any host rate of the supported range, any block
// size and any finite input samples must give finite output. A non-finite
// output sample stops the run.
//
// Input layout: byte 0 host rate, byte 1 host block size, bytes 2..24 one
// byte per parameter (0..250 map onto [0, 1], 251..255 onto values outside
// it), then the samples as 32-bit float patterns, left and right
// interleaved; a pattern that is not a finite number stands for ±FLT_MAX.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brumo/client/params.h"
#include "brumo/core/nogc.h"
#include "effect/main.h"

namespace {

constexpr double kRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr double kBeyond[] = {-1e6, -0.5, 1.25, 3.0, 1e6};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t header = 2 + velto::kNumVeltoParams;
    if (size < header) return 0;
    const double rate = kRates[data[0] % 8];
    const int block = 1 + data[1] * 3;  // 1..766 frames

    auto* client = brumo::Client::create<velto::VeltoTubeClient>();
    for (int i = 0; i < velto::kNumVeltoParams; ++i) {
        const uint8_t b = data[2 + i];
        client->param(i)->setFromHost(b <= 250 ? b / 250.0 : kBeyond[b - 251]);
    }
    client->resetFromHost(rate, block, 2, 2);

    // The samples, repeated to at least 3000 frames so the mix lag, the
    // limiter and the filters all see several chunks.
    std::vector<float> in;
    for (size_t p = header; p + 4 <= size; p += 4) {
        float v;
        std::memcpy(&v, data + p, 4);
        if (!std::isfinite(v)) v = std::signbit(v) ? -FLT_MAX : FLT_MAX;
        in.push_back(v);
    }
    if (in.size() < 2) in.assign(2, 0.25f);
    const size_t frames = 3000;
    std::vector<float> left(frames), right(frames), outL(frames), outR(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = in[(2 * i) % in.size()];
        right[i] = in[(2 * i + 1) % in.size()];
    }
    for (size_t start = 0; start < frames; start += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min(frames - start, static_cast<size_t>(block)));
        float* ins[2] = {left.data() + start, right.data() + start};
        float* outs[2] = {outL.data() + start, outR.data() + start};
        client->processAudioFromHost(ins, 2, outs, 2, n, brumo::TimeInfo{});
    }
    for (size_t i = 0; i < frames; ++i)
        if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) __builtin_trap();
    brumo::destroyAndFree(client);
    return 0;
}
