// Fuzz target for the resampler: a 12-byte header chooses sizes, strides,
// layout, data type, edge mode and filter (15 with a kernel of its own); the
// rest fills the input pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vimora/resize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const int inW = 1 + data[0] % 64, inH = 1 + data[1] % 64;
    const int outW = 1 + data[2] % 160, outH = 1 + data[3] % 160;
    const int layout = data[4] % 18, type = data[5] % 7, edge = data[6] % 5, filter = data[7] % 16;
    const int inPad = data[8] % 8, outPad = data[9] % 8;
    const bool ownOutput = data[10] & 1;
    static const int channels[18] = {3, 1, 2, 3, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 2, 2, 4};
    static const int bytes[7] = {1, 1, 1, 2, 4, 2, 1};
    const int pixel = channels[layout] * bytes[type];
    const int inStride = inW * pixel + inPad, outStride = outW * pixel + outPad;
    std::vector<uint8_t> input(static_cast<size_t>(inStride) * inH);
    const size_t payload = size - 12;
    for (size_t i = 0; i < input.size(); ++i) input[i] = payload ? data[12 + i % payload] : data[11];
    std::vector<uint8_t> output(ownOutput ? 0 : static_cast<size_t>(outStride) * outH);
    // Filter 15 gets a caller's triangle whose radius (0 to 15.9) the header
    // chooses; one in 16 of those calls passes a negative radius.
    float radius = (data[10] >> 4) == 15 ? -1.0f : data[11] / 16.0f;
    const auto kernel = [](float x, float, void* user) {
        const float r = *static_cast<float*>(user);
        return r > 0.0f && (x < 0 ? -x : x) < r ? 1.0f - (x < 0 ? -x : x) / r : 0.0f;
    };
    const auto support = [](float, void* user) { return *static_cast<float*>(user); };
    const bool own = filter == vimora::STBIR_FILTER_OTHER;
    void* result = vimora::stbir_resize(input.data(), inW, inH, inPad ? inStride : 0, ownOutput ? nullptr : output.data(),
                                        outW, outH, outPad ? outStride : 0, vimora::stbir_pixel_layout(layout),
                                        vimora::stbir_datatype(type), vimora::stbir_edge(edge), vimora::stbir_filter(filter),
                                        own ? +kernel : nullptr, own ? +support : nullptr, &radius);
    if (ownOutput) std::free(result);
    return 0;
}
