// QOIX payload decoders: the 25-byte QOIX header shared by the three
// variants, and the 8-bit colour decoder (3 or 4 channels) that predicts each
// pixel from its left, upper and upper-left neighbours.
//
// QOIX file layout (all multi-byte integers big-endian):
//
//   offset size field
//   0      4    magic "qoix"
//   4      4    width, not 0
//   8      4    height, not 0, and width x height < 400,000,000
//   12     1    colour space, 0 or 1 (not interpreted)
//   13     1    channels, 1 to 4
//   14     1    bits per component, 8 or 10
//   15     1    alpha mode, 0 to 2 (2: premultiplied alpha)
//   16     1    compression, 0 none, 1 LZ4 (the whole payload is one block)
//   17     4    pixel aspect ratio, float bits
//   21     4    resolution in dots per inch, float bits
//   25     4    compression 1 only: decompressed payload size (signed, >= 0)
//   25/29  rest payload (opcode stream) and 4 trailing bytes never read as opcodes
//
// The decoders here see the uncompressed form (compression byte 0). They are
// pure functions of their input: no state, no locks, any thread. Every one
// answers a block of packed rows (top row first), freed with freeMemory, or
// null; a decoder never reads past the payload, whatever the bytes say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vimora {

/// What a QOIX header says, as filled by the decoders.
struct qoi_desc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitchBytes = 0;  // bytes per decoded row
    uint8_t channels = 0;     // channels in the file
    uint8_t bitdepth = 0;     // 8 or 10
    uint8_t alphaMode = 0;    // 0..2, 2 = premultiplied
    uint8_t compression = 0;  // 0 none, 1 LZ4
    uint8_t colorspace = 0;
    float pixelAspectRatio = -1.0f;
    float resolutionDPI = -1.0f;
};

constexpr size_t kQoixHeaderSize = 25;
constexpr size_t kQoixPaddingSize = 4;          // trailing bytes after the opcodes
constexpr uint64_t kQoixMaxPixels = 400000000;  // width x height must stay below

/// Reads the 25 header bytes into `desc` (pitch left 0). False when the data
/// is shorter than a header, the magic is wrong, a size is 0 or the pixel
/// count reaches the limit. Field ranges are the callers' to check.
bool qoixReadHeader(const uint8_t* data, size_t size, qoi_desc* desc);

/// Pixels one payload byte may stand for at most. Runs and the fill after
/// the last opcode let a few bytes describe a huge picture; a payload that
/// would stand for more than this per byte is refused before anything is
/// allocated, so a tiny hostile file cannot cost gigabytes and minutes.
constexpr uint64_t kQoixMaxPixelsPerPayloadByte = 4096;

/// True when `size` bytes of uncompressed file can describe the header's
/// pixel count under the limit above.
bool qoixPayloadCanDescribe(const qoi_desc& desc, size_t size);

/// 8-bit images with 3 or 4 channels. `channels` is the output channel count
/// (3 or 4; 0 takes the file's). Null on a bad header, a too short input or
/// a failed allocation.
uint8_t* qoix_decode(const uint8_t* data, size_t size, qoi_desc* desc, int channels);

}  // namespace vimora
