// Allocation of pixel storage that meets a set of layout constraints. Used by
// the image record's conversion; no state, any thread.
#pragma once

#include <cstdint>

#include "vimora/types.h"

namespace vimora {

// Reallocates `existing` (may be null) to hold `layers` layers of
// width x height pixels of `type` meeting `constraints`, with `bonusBytes`
// reserved at the start of the block. On failure *failure is true and the
// outputs are zero; `existing` is then left as it was unless realloc moved it.
void allocatePixelStorage(uint8_t* existing, PixelType type, int layers, int width, int height,
                          uint16_t constraints, int bonusBytes, bool zeroed, uint8_t** firstPixel,
                          uint8_t** block, int* pitch, int* layerOffset, bool* failure);

}  // namespace vimora
