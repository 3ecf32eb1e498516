// QOIX 10-bit decoder: 1 to 4 channels of 10-bit samples, decoded to 16 bits
// per channel ((v << 6) | (v >> 4), so 1,023 becomes 65,535).
//
// The payload is a stream of 2-bit units, taken from each byte from the high
// bits down. An opcode is the 8-bit value of the next four units; operands
// are further units. Sample arithmetic wraps modulo 1,024.
//
//   opcode     units  effect
//   0xxxxxxx   0      dg = bits 4-6; g = pg + dg - 4; bias = dg >= 4 ? dg - 6 : dg - 5;
//                     r = pr + bias + bits 2-3; b = pb + bias + bits 0-1
//   10xxxxxx   0      ring colour at the low 6 bits (alpha included)
//   110xxxxx   4 (n)  d = low 5 bits; g = pg + d - 16; r = pr + d - 24 + (n >> 4);
//                     b = pb + d - 24 + (n & 15)
//   11100xxx   8 (u, w, 4 units each)
//                     d = (low 3 << 4) + (u >> 4); g = pg + d - 64;
//                     r = pr + d - 96 + ((u & 15) << 2) + (w >> 6); b = pb + d - 96 + (w & 63)
//   11101xxx   0      alpha += low 3 - 4, then the next opcode for the same pixel
//   11110xxx   0 / 3  run: this pixel and (low 3) more repeat the previous pixel; when
//                     the low 3 bits are 7 the run is 7 plus the 6-bit value of 3 units
//   F8-FB      -      invalid: the decode fails
//   FC         5      grey literal: one 10-bit value for every colour channel
//   FD         5/15   literal colour: one value (1 or 2 channels) or r, g, b
//   FE         +5     as FD, then a 10-bit alpha
//   FF         -      end of the decode; pixels not yet decoded stay 0
//
// For 1 and 2 channel images the grey value is the green channel; red and
// blue follow it. Prediction: the previous pixel on the first row, else per
// channel (left + above + 1) >> 1, where the left neighbour of a row's first
// pixel is the pixel above it. Alpha starts at 1,023 and is not predicted.
// New colours go into a 64-entry ring at position count mod 64. When the
// units run out, the remaining pixels repeat the last one.
#pragma once

#include "vimora/codecs/qoi2avg.h"

namespace vimora {

/// `channels` is the output channel count (1 to 4; 0 takes the file's).
uint8_t* qoi10b_decode(const uint8_t* data, size_t size, qoi_desc* desc, int channels);

/// 10-bit sample to 16 bits by replicating its high bits.
constexpr uint16_t qoi10bExpand(unsigned v) { return uint16_t((v << 6) | (v >> 4)); }

}  // namespace vimora
