// The toolkit's picture resizer: what an element asks when it wants a
// picture at another size. It hands the image library's resampler the
// pixels of two views together with the layout, data type and edge mode
// their pixel kind calls for, so the caller names only the filter.
//
// Filter numbers are the resampler's (vimora/resize.h): 0 chosen per axis,
// 1 to 5 the classic kernels, 6 to 13 the Lanczos and Magic Kernel family,
// 14 point sampling. Edges are clamped.
//
// Not here: copies at the same size (a caller that may meet them copies
// itself), mipmap levels (mipmap.h).
//
// Threads: the resizer keeps no state, so one instance (the UI context's)
// serves every thread at once, the frame's pool workers included. Each call
// takes its working rows from the image library's allocator (vimora/memory.h)
// and gives them back before it returns.
#pragma once

#include <cstdint>

#include "brumo/graphics/color.h"
#include "brumo/graphics/image.h"

namespace brumo {

struct ImageResizer {
    // Resamples the premultiplied 16-bit RGBA pixels of `input` into
    // `output`, each view at its own size. False, with `output` untouched,
    // when the resampler refused (an empty view, a filter number outside 0
    // to 14, no memory).
    bool resizeRGBA16Premultiplied(const ImageRef<RGBA16>& input, const ImageRef<RGBA16>& output,
                                   int32_t filter) const noexcept;
};

}  // namespace brumo
