/*
 * Checks both views and the filter number, then passes both views and their row pitches to the
 * image library's resampler as premultiplied 16-bit RGBA with clamped edges. It reports whether
 * the resampler returned output.
 */
#include "brumo/graphics/resizer.h"

#include "vimora/resize.h"

namespace brumo {

bool ImageResizer::resizeRGBA16Premultiplied(const ImageRef<RGBA16>& input, const ImageRef<RGBA16>& output,
                                             int32_t filter) const noexcept {
    using namespace vimora;
    // Rows must run down and fit an int stride, as the resampler takes them.
    const auto pitchOk = [](int64_t pitch) { return pitch >= 0 && pitch <= INT32_MAX; };
    if (input.pixels == nullptr || output.pixels == nullptr || !pitchOk(input.pitch) ||
        !pitchOk(output.pitch))
        return false;
    // The range check keeps an out-of-range number from being cast to the resampler's filter enum.
    if (filter < STBIR_FILTER_DEFAULT || filter > STBIR_FILTER_POINT_SAMPLE) return false;
    return stbir_resize(input.pixels, input.width, input.height, int(input.pitch), output.pixels,
                        output.width, output.height, int(output.pitch), STBIR_RGBA_PM, STBIR_TYPE_UINT16,
                        STBIR_EDGE_CLAMP, stbir_filter(filter)) != nullptr;
}

}  // namespace brumo
