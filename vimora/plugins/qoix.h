// QOIX container: undoing the LZ4 layer and dispatching to the decoder of
// the file's depth and channel count. Pure function, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vimora/codecs/qoi2avg.h"
#include "vimora/types.h"

namespace vimora {

/// Decodes a whole QOIX file. On success answers a block of packed rows
/// from the image library's allocator (freed with freeMemory), fills `desc`
/// and sets `type` to the file's own pixel type; null on any failure (short
/// or bad header, contradictory flags, a compression other than 0 or 1, a
/// negative or impossible LZ4 size, a failed decompression, a decoder
/// failure).
uint8_t* qoix_lz4_decode(const uint8_t* file, size_t size, qoi_desc* desc, int flags, PixelType* type);

}  // namespace vimora
