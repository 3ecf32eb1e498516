// Row converters between pixel types, through an intermediate row of rgba8
// (only between the 8-bit straight types) or rgbaf32 (everything else).
// Float to integer conversions saturate (NaN gives 0). No state; any thread.
#pragma once

#include <cstdint>

#include "vimora/types.h"

namespace vimora {

// Converts height rows of width pixels. Pitches are in bytes and may be
// negative. The intermediate row holds width pixels of the intermediate type.
void scanlinesConvert(PixelType srcType, const uint8_t* src, int srcPitch, PixelType dstType, uint8_t* dst,
                      int dstPitch, int width, int height, PixelType intermediateType, uint8_t* intermediate);

// One row of a source type into the intermediate type (rgba8 or rgbaf32).
void convertToIntermediateScanline(PixelType srcType, const uint8_t* src, PixelType intermediateType,
                                   uint8_t* dst, int width);

// One row of the intermediate type into a destination type.
void convertFromIntermediate(PixelType intermediateType, const uint8_t* src, PixelType dstType, uint8_t* dst,
                             int width);

// x * scale + 0.5 truncated and saturated to 0..scale; NaN gives 0.
inline uint32_t saturateUnit(float scaled, uint32_t max) {
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= static_cast<float>(max)) return max;
    return static_cast<uint32_t>(scaled);
}

}  // namespace vimora
