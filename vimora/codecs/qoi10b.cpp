/*
 * Decodes a 10-bit-per-channel QOI-style image into a new block of 16-bit samples that the caller
 * frees with freeMemory, after qoixReadHeader and the checks below accept it. The payload is read
 * as a stream of 2-bit units through UnitReader, so operands of 3, 4 or 5 units follow opcodes
 * without byte alignment. Each pixel is predicted from the previous pixel on the first row and
 * from its left and upper neighbours on later rows. The neighbours come from two alternating Px
 * rows kept after the pixel area in the same block. Opcodes then add deltas to the prediction,
 * recall one of the last 64 new colours, repeat the colour or give it in full.
 */
#include "vimora/codecs/qoi10b.h"

#include <cstdlib>
#include <cstring>

#include "vimora/memory.h"

namespace vimora {

namespace {

// Bounds-checked reader of 2-bit units, high bits of each byte first.
struct UnitReader {
    const uint8_t* p;
    size_t pos;  // in units from p
    size_t end;  // in units from p
    // Reads `units` units into one number, first unit most significant.
    bool take(unsigned units, unsigned* out) {
        // Fails without moving pos when fewer than `units` remain; testing end - pos rather than
        // pos + units keeps the check free of overflow.
        if (pos > end || end - pos < units) return false;
        unsigned v = 0;
        // Unit pos sits in byte pos / 4 at shift 6 - 2 * (pos % 4); for pos 5 that is byte 1
        // shifted right by 4. Four units make one opcode byte and five make a 10-bit value.
        for (unsigned i = 0; i < units; ++i, ++pos) v = (v << 2) | ((p[pos >> 2] >> (6 - 2 * (pos & 3))) & 3u);
        *out = v;
        return true;
    }
};

// Channel values of one pixel in 10 bits (0..1023), used for the current colour, the ring and the
// prediction rows.
struct Px {
    unsigned r, g, b, a;
};

}  // namespace

uint8_t* qoi10b_decode(const uint8_t* data, size_t size, qoi_desc* desc, int channels) {
    if (!qoixReadHeader(data, size, desc)) return nullptr;
    if (desc->bitdepth != 10 || desc->channels < 1 || desc->channels > 4 || desc->alphaMode > 2 ||
        desc->colorspace >= 2 || desc->compression != 0)
        return nullptr;
    if (size < 30 || !qoixPayloadCanDescribe(*desc, size)) return nullptr;
    // A zero request takes the file's own channel count; any other request may differ from the
    // file's count.
    if (channels == 0) channels = desc->channels;
    if (channels < 1 || channels > 4) return nullptr;
    const bool grey = desc->channels <= 2;
    const bool fileColour3 = desc->channels >= 3;

    const size_t width = desc->width;
    const size_t height = desc->height;
    const size_t pitch = width * size_t(channels) * 2;
    desc->pitchBytes = uint32_t(pitch);
    // Pixels (zeroed: an early end leaves zeros), then two rows of 4 x 16 bits.
    const size_t pixelBytes = (pitch * height + 15) & ~size_t(15);  // row buffers stay aligned
    uint8_t* block = static_cast<uint8_t*>(allocateMemory(pixelBytes + 2 * width * sizeof(Px)));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, pixelBytes + 2 * width * sizeof(Px));
    Px* rows[2] = {reinterpret_cast<Px*>(block + pixelBytes),
                   reinterpret_cast<Px*>(block + pixelBytes + width * sizeof(Px))};

    const size_t payloadBytes = size - kQoixPaddingSize - kQoixHeaderSize;
    // The reader ends where the padding begins, counted in units, four per payload byte.
    UnitReader in{data + kQoixHeaderSize, 0, payloadBytes * 4};
    Px ring[64];
    std::memset(ring, 0, sizeof(ring));
    unsigned count = 0;
    // Alpha starts at 1023 and persists from pixel to pixel; prediction never touches it.
    Px px{0, 0, 0, 1023};
    size_t run = 0;
    bool exhausted = false;

    for (size_t y = 0; y < height; ++y) {
        Px* cur = rows[y & 1];
        const Px* above = rows[(y + 1) & 1];
        for (size_t x = 0; x < width; ++x) {
            if (run > 0) {
                --run;
            } else if (!exhausted) {
                unsigned pr = px.r, pg = px.g, pb = px.b;
                // On later rows the predictor is the upward-rounded mean of left and upper
                // neighbours, e.g. left 100 and up 103 give 102; at x = 0 both are above[0].
                if (y > 0) {
                    const Px& l = x > 0 ? cur[x - 1] : above[0];
                    const Px& u = above[x];
                    pr = (l.r + u.r + 1) >> 1;
                    pg = (l.g + u.g + 1) >> 1;
                    pb = (l.b + u.b + 1) >> 1;
                }
                for (;;) {
                    unsigned op, n, u, w;
                    if (!in.take(4, &op)) {
                        exhausted = true;
                        break;
                    }
                    bool newColour = true;
                    // Small delta in one byte: bits 6-4 give green -4..3, while red and blue share
                    // a bias of dg - 5 below 4 or dg - 6 from 4 up, plus their own 2 bits. For
                    // 0x45: green +0, bias -2, red and blue each -1. Results wrap modulo 1024.
                    if (op < 0x80) {
                        int dg = int(op >> 4) & 7;
                        int bias = dg >= 4 ? dg - 6 : dg - 5;
                        px.g = unsigned(int(pg) + dg - 4) & 1023u;
                        px.r = unsigned(int(pr) + bias + int((op >> 2) & 3)) & 1023u;
                        px.b = unsigned(int(pb) + bias + int(op & 3)) & 1023u;
                    } else if (op < 0xC0) {
                        // Recalls a ring entry with its alpha; recalled colours are not pushed
                        // again.
                        px = ring[op & 63];
                        newColour = false;
                    } else if (op < 0xE0) {
                        // Medium delta (0xC0-0xDF): 5 opcode bits give green -16..15, and the next
                        // byte's nibbles add 0..15 to a red and blue offset of d - 24.
                        if (!in.take(4, &n)) {
                            exhausted = true;
                            break;
                        }
                        int d = int(op & 31);
                        px.g = unsigned(int(pg) + d - 16) & 1023u;
                        px.r = unsigned(int(pr) + d - 24 + int(n >> 4)) & 1023u;
                        px.b = unsigned(int(pb) + d - 24 + int(n & 15)) & 1023u;
                    } else if (op < 0xE8) {
                        // Large delta (0xE0-0xE7): 7 bits give green -64..63, then two 6-bit
                        // fields add 0..63 to red and blue offset d - 96.
                        if (!in.take(4, &u) || !in.take(4, &w)) {
                            exhausted = true;
                            break;
                        }
                        int d = int(((op & 7) << 4) + (u >> 4));
                        px.g = unsigned(int(pg) + d - 64) & 1023u;
                        px.r = unsigned(int(pr) + d - 96 + int(((u & 15) << 2) + (w >> 6))) & 1023u;
                        px.b = unsigned(int(pb) + d - 96 + int(w & 63)) & 1023u;
                    } else if (op < 0xF0) {
                        // Alpha steps by -4..3 and wraps; the loop then reads another opcode for
                        // the same pixel, so such steps may stack.
                        px.a = (px.a + (op & 7) - 4) & 1023u;
                        continue;  // the colour opcode of this pixel follows
                    } else if (op < 0xF8) {
                        // The run counts pixels after this one that repeat px; 7 takes a 6-bit
                        // extension, up to 70 more. For 0xF2: this pixel plus two more.
                        run = op & 7;
                        if (run == 7) {
                            if (!in.take(3, &n)) {
                                exhausted = true;
                                break;
                            }
                            run += n;
                        }
                        newColour = false;
                    } else if (op < 0xFC) {
                        freeMemory(block);  // reserved opcodes
                        return nullptr;
                    } else if (op == 0xFC) {
                        // One 10-bit grey level for all three colour channels.
                        if (!in.take(5, &n)) {
                            exhausted = true;
                            break;
                        }
                        px.r = px.g = px.b = n;
                    } else if (op <= 0xFE) {
                        // 0xFD and 0xFE give the colour in full, three 10-bit values for colour
                        // files or one for grey; 0xFE adds a 10-bit alpha.
                        if (fileColour3) {
                            unsigned r, g, b;
                            if (!in.take(5, &r) || !in.take(5, &g) || !in.take(5, &b)) {
                                exhausted = true;
                                break;
                            }
                            px.r = r, px.g = g, px.b = b;
                        } else {
                            if (!in.take(5, &n)) {
                                exhausted = true;
                                break;
                            }
                            px.r = px.g = px.b = n;
                        }
                        if (op == 0xFE) {
                            if (!in.take(5, &n)) {
                                exhausted = true;
                                break;
                            }
                            px.a = n;
                        }
                    } else {
                        // Decoding ends at once; this pixel and all later ones stay zero.
                        return block;  // FF: the rest stays zero
                    }
                    // Grey files keep red and blue equal to green, so ring entries and predictions
                    // stay grey.
                    if (grey) px.r = px.b = px.g;
                    // New colours fill the ring in order, overwriting the oldest after 64 entries;
                    // the low six bits of count pick the slot.
                    if (newColour) ring[(count++) & 63] = px;
                    break;
                }
            }
            // Also runs once the payload is exhausted, so remaining pixels repeat the last colour;
            // the row copy feeds the next line's prediction.
            cur[x] = px;
            uint16_t* out = reinterpret_cast<uint16_t*>(block + y * pitch) + x * size_t(channels);
            // One- and two-channel output takes green as the grey level; qoi10bExpand turns each
            // 10-bit value into the stored 16-bit sample.
            switch (channels) {
                case 1: out[0] = qoi10bExpand(px.g); break;
                case 2:
                    out[0] = qoi10bExpand(px.g);
                    out[1] = qoi10bExpand(px.a);
                    break;
                default:
                    out[0] = qoi10bExpand(grey ? px.g : px.r);
                    out[1] = qoi10bExpand(px.g);
                    out[2] = qoi10bExpand(grey ? px.g : px.b);
                    if (channels == 4) out[3] = qoi10bExpand(px.a);
                    break;
            }
        }
    }
    return block;
}

}  // namespace vimora
