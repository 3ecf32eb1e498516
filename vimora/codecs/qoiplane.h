// QOIX plane decoder: 8-bit images with 1 or 2 channels (grey, grey and
// alpha), coded in 4-bit units, high nibble of each byte first.
//
//   nibble  operands              effect (v is the grey value, 8-bit wrapping)
//   0-7     -                     v = prediction + nibble - 4
//   8, 9    n                     v = prediction + ((nibble & 1) << 4) + n - 16
//   10      2 nibbles             v = the byte they form (high nibble first)
//   11      n != 0                alpha += n - 8, then the next opcode for the same pixel
//   11      0, then 4 nibbles     the next two bytes (across nibble alignment) are v and alpha
//   12-14   -                     run: this pixel and (nibble & 3) more repeat the previous value
//   15      2 nibbles n           run: this pixel and n + 3 more; n = 255: every remaining pixel
//
// Prediction: the previous value on the first row; on later rows
// (left + above + 1) >> 1, where the left neighbour of a row's first pixel is
// the pixel above it. Values start at 0, alpha at 255. When the payload runs
// out, the remaining pixels repeat the last value. Pure function, any thread.
#pragma once

#include "vimora/codecs/qoi2avg.h"

namespace vimora {

/// `channels` is the output channel count (1 or 2; 0 takes the file's).
uint8_t* qoiplane_decode(const uint8_t* data, size_t size, qoi_desc* desc, int channels);

}  // namespace vimora
