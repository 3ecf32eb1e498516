/*
 * Decodes QOIX plane images (8-bit grey, or grey and alpha) from a stream of 4-bit units.
 * qoiplane_decode checks the header ranges and that the payload can describe the pixel count, then
 * allocates one block that holds the output rows and, after them, one row of the previous row's
 * grey values. The grey value v, alpha and the pending run carry over from pixel to pixel and from
 * row to row. Each pixel either uses up one step of a run or reads opcodes through NibbleReader
 * until one of them yields a value. Once the units run out or an end run is read, no more input is
 * read and v repeats.
 */
#include "vimora/codecs/qoiplane.h"

#include <cstdlib>
#include <cstring>

#include "vimora/memory.h"

namespace vimora {

namespace {

// Bounds-checked reader of 4-bit units, high nibble first.
struct NibbleReader {
    const uint8_t* p;
    // Nibble positions: an even position is the high half of byte pos / 2, an odd one the low
    // half.
    size_t pos;  // in nibbles from p
    size_t end;  // in nibbles from p
    bool take(unsigned* out) {
        if (pos >= end) return false;
        // For example, pos 5 reads byte 2 and answers its low nibble.
        uint8_t byte = p[pos >> 1];
        *out = (pos & 1) ? (byte & 15u) : (byte >> 4);
        ++pos;
        return true;
    }
    // The two nibbles need not share a byte: starting at an odd position, the byte is built from
    // the low half of one byte and the high half of the next.
    bool takeByte(unsigned* out) {
        unsigned hi, lo;
        if (!take(&hi) || !take(&lo)) return false;
        *out = (hi << 4) | lo;
        return true;
    }
};

}  // namespace

uint8_t* qoiplane_decode(const uint8_t* data, size_t size, qoi_desc* desc, int channels) {
    if (!qoixReadHeader(data, size, desc)) return nullptr;
    if (desc->colorspace >= 2 || (desc->channels != 1 && desc->channels != 2) || desc->bitdepth != 8 ||
        desc->alphaMode > 1 || desc->compression != 0)
        return nullptr;
    // Besides the pixel budget, this guarantees that payloadBytes below cannot underflow.
    if (size < kQoixHeaderSize + kQoixPaddingSize || !qoixPayloadCanDescribe(*desc, size)) return nullptr;
    if (channels == 0) channels = desc->channels;
    if (channels != 1 && channels != 2) return nullptr;

    const size_t width = desc->width;
    const size_t height = desc->height;
    const size_t pitch = width * size_t(channels);
    desc->pitchBytes = uint32_t(pitch);
    // Pixels, then the previous row's grey values.
    uint8_t* block = static_cast<uint8_t*>(allocateMemory(pitch * height + width));
    if (block == nullptr) return nullptr;
    // Grey values only, no alpha. Each slot is overwritten as its column is finished, so until
    // then it still holds the row above.
    uint8_t* aboveRow = block + pitch * height;
    std::memset(aboveRow, 0, width);

    const size_t payloadBytes = size - kQoixPaddingSize - kQoixHeaderSize;
    NibbleReader in{data + kQoixHeaderSize, 0, payloadBytes * 2};
    unsigned v = 0, alpha = 255;
    size_t run = 0;
    bool exhausted = false;
    bool runToEnd = false;

    for (size_t y = 0; y < height; ++y) {
        // On later rows the first pixel's left neighbour is the value above it, so its prediction
        // becomes (above + above + 1) >> 1, which is above.
        unsigned left = y > 0 ? aboveRow[0] : 0;
        for (size_t x = 0; x < width; ++x) {
            // Read before the slot is overwritten at the end of this pixel.
            const unsigned above = aboveRow[x];
            if (run > 0) {
                --run;
            } else if (!exhausted && !runToEnd) {
                // For example, left 10 and above 13 give (10 + 13 + 1) >> 1 = 12.
                const unsigned pred = y == 0 ? v : ((left + above + 1) >> 1);
                for (;;) {
                    unsigned op, n, m;
                    if (!in.take(&op)) {
                        exhausted = true;
                        break;
                    }
                    if (op < 8) {
                        // Wraps: prediction 0 with nibble 2 gives (0 + 2 - 4) & 255 = 254.
                        v = (pred + op - 4) & 255;
                    } else if (op < 10) {
                        if (!in.take(&n)) {
                            exhausted = true;
                            break;
                        }
                        // For example, nibble 9, n = 3 and prediction 100 give 100 + 16 + 3 - 16 =
                        // 103.
                        v = (pred + ((op & 1) << 4) + n - 16) & 255;
                    } else if (op == 10) {
                        if (!in.takeByte(&n)) {
                            exhausted = true;
                            break;
                        }
                        v = n;
                    } else if (op == 11) {
                        if (!in.take(&n)) {
                            exhausted = true;
                            break;
                        }
                        if (n != 0) {
                            alpha = (alpha + n - 8) & 255;
                            // The prediction for this pixel is already fixed, so the loop reads
                            // the next opcode against the same pred.
                            continue;  // the value opcode of this pixel follows
                        }
                        if (!in.takeByte(&n) || !in.takeByte(&m)) {
                            exhausted = true;
                            break;
                        }
                        v = n;
                        alpha = m;
                    } else if (op < 15) {
                        // v is left unchanged, so this pixel repeats the previous value, and the
                        // next op & 3 pixels skip reading altogether. Nibble 12 gives a run of 0,
                        // which covers this pixel only.
                        run = op & 3;
                    } else {
                        if (!in.takeByte(&n)) {
                            exhausted = true;
                            break;
                        }
                        // Stops every later read; the remaining pixels, on this row and the rows
                        // below, keep v and alpha.
                        if (n == 255)
                            runToEnd = true;
                        else
                            run = n + 3;
                    }
                    break;
                }
            }
            uint8_t* out = block + y * pitch + x * size_t(channels);
            out[0] = uint8_t(v);
            if (channels == 2) out[1] = uint8_t(alpha);
            // Runs and an exhausted stream still write v here, so both the left and the above
            // predictions see the repeated value.
            left = v;
            aboveRow[x] = uint8_t(v);
        }
    }
    return block;
}

}  // namespace vimora
