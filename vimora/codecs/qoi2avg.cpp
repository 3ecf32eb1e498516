// 8-bit QOIX colour decoder. Opcodes (8-bit arithmetic wraps modulo 256;
// pr, pg, pb are the predicted values, a new colour also goes into the
// 64-entry ring at position count mod 64):
//
//   0xxxxxxx            dg = bits 4-6; g = pg + dg - 4; bias = dg >= 4 ? dg - 6 : dg - 5;
//                       r = pr + bias + bits 2-3; b = pb + bias + bits 0-1
//   10xxxxxx            ring colour at the low 6 bits (alpha included)
//   110xxxxx n          d = low 5 bits; g = pg + d - 16;
//                       r = pr + d - 24 + (n >> 4); b = pb + d - 24 + (n & 15)
//   11100xxx u w        d = (low 3 << 4) + (u >> 4); g = pg + d - 64;
//                       r = pr + d - 96 + ((u & 15) << 2) + (w >> 6); b = pb + d - 96 + (w & 63)
//   11101xxx            a += low 3 - 4, then the next opcode for the same pixel
//   11110xxx            run of 1 + low 3 pixels repeating the previous pixel
//   111110xx n          run of 1 + (low 2 << 8) + n pixels
//   FC v                grey (v, v, v, a)
//   FD r g b            literal colour, alpha kept
//   FE r g b a          literal colour and alpha
//   FF                  end of row: the rest of the row repeats the last pixel
//
// Prediction: the previous pixel on the first row, the pixel above at the
// start of a later row, else per channel the median predictor of left a,
// above b and above-left c. Alpha is not predicted. When the opcodes run
// out, the remaining pixels repeat the last one.
#include "vimora/codecs/qoi2avg.h"

#include <cstdlib>
#include <cstring>

#include "vimora/memory.h"

namespace vimora {

namespace {

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct Rgba {
    uint8_t r, g, b, a;
};

uint8_t median(int a, int b, int c) {
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    if (c >= hi) return uint8_t(lo);
    if (c <= lo) return uint8_t(hi);
    int v = a + b - c;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Bounds-checked reader over the opcode bytes.
struct ByteReader {
    const uint8_t* p;
    size_t pos;
    size_t end;
    bool take(uint8_t* out) {
        if (pos >= end) return false;
        *out = p[pos++];
        return true;
    }
};

}  // namespace

bool qoixReadHeader(const uint8_t* data, size_t size, qoi_desc* desc) {
    if (data == nullptr || desc == nullptr || size < kQoixHeaderSize) return false;
    if (std::memcmp(data, "qoix", 4) != 0) return false;
    desc->width = readBE32(data + 4);
    desc->height = readBE32(data + 8);
    desc->colorspace = data[12];
    desc->channels = data[13];
    desc->bitdepth = data[14];
    desc->alphaMode = data[15];
    desc->compression = data[16];
    desc->pixelAspectRatio = floatFromBits(readBE32(data + 17));
    desc->resolutionDPI = floatFromBits(readBE32(data + 21));
    desc->pitchBytes = 0;
    if (desc->width == 0 || desc->height == 0) return false;
    // height < 400,000,000 / width, i.e. the pixel count stays below the limit.
    if (uint64_t(desc->width) * desc->height >= kQoixMaxPixels) return false;
    return true;
}

bool qoixPayloadCanDescribe(const qoi_desc& desc, size_t size) {
    const uint64_t payload = size > kQoixHeaderSize + kQoixPaddingSize ? size - kQoixHeaderSize - kQoixPaddingSize : 0;
    return uint64_t(desc.width) * desc.height <= (payload + 1) * kQoixMaxPixelsPerPayloadByte;
}

uint8_t* qoix_decode(const uint8_t* data, size_t size, qoi_desc* desc, int channels) {
    if (!qoixReadHeader(data, size, desc)) return nullptr;
    if (desc->colorspace >= 2 || (desc->channels != 3 && desc->channels != 4) || desc->bitdepth != 8 ||
        desc->alphaMode > 2 || desc->compression != 0)
        return nullptr;
    if (size < kQoixHeaderSize + kQoixPaddingSize || !qoixPayloadCanDescribe(*desc, size)) return nullptr;
    if (channels == 0) channels = desc->channels;
    if (channels != 3 && channels != 4) return nullptr;

    const size_t width = desc->width;
    const size_t height = desc->height;
    const size_t pitch = width * size_t(channels);
    desc->pitchBytes = uint32_t(pitch);
    // Pixels, then two RGBA row buffers (previous and current row).
    uint8_t* block = static_cast<uint8_t*>(allocateMemory(pitch * height + 2 * width * 4));
    if (block == nullptr) return nullptr;
    Rgba* rows[2] = {reinterpret_cast<Rgba*>(block + pitch * height),
                     reinterpret_cast<Rgba*>(block + pitch * height + width * 4)};
    std::memset(rows[0], 0, width * 4 * 2);

    ByteReader in{data, kQoixHeaderSize, size - kQoixPaddingSize};
    Rgba ring[64];
    std::memset(ring, 0, sizeof(ring));
    unsigned count = 0;
    Rgba px{0, 0, 0, 255};
    size_t run = 0;
    bool exhausted = false;

    for (size_t y = 0; y < height; ++y) {
        Rgba* cur = rows[y & 1];
        const Rgba* above = rows[(y + 1) & 1];
        bool rowEnded = false;
        for (size_t x = 0; x < width; ++x) {
            if (run > 0) {
                --run;
            } else if (!exhausted && !rowEnded) {
                int pr, pg, pb;
                if (y == 0) {
                    pr = px.r, pg = px.g, pb = px.b;
                } else if (x == 0) {
                    pr = above[0].r, pg = above[0].g, pb = above[0].b;
                } else {
                    const Rgba& a = cur[x - 1];
                    const Rgba& b = above[x];
                    const Rgba& c = above[x - 1];
                    pr = median(a.r, b.r, c.r);
                    pg = median(a.g, b.g, c.g);
                    pb = median(a.b, b.b, c.b);
                }
                // One pixel: alpha opcodes may precede the colour opcode.
                for (;;) {
                    uint8_t op;
                    if (!in.take(&op)) {
                        exhausted = true;
                        break;
                    }
                    bool newColour = true;
                    if (op < 0x80) {
                        int dg = (op >> 4) & 7;
                        int bias = dg >= 4 ? dg - 6 : dg - 5;
                        px.g = uint8_t(pg + dg - 4);
                        px.r = uint8_t(pr + bias + ((op >> 2) & 3));
                        px.b = uint8_t(pb + bias + (op & 3));
                    } else if (op < 0xC0) {
                        px = ring[op & 63];
                        newColour = false;
                    } else if (op < 0xE0) {
                        uint8_t n;
                        if (!in.take(&n)) {
                            exhausted = true;
                            break;
                        }
                        int d = op & 31;
                        px.g = uint8_t(pg + d - 16);
                        px.r = uint8_t(pr + d - 24 + (n >> 4));
                        px.b = uint8_t(pb + d - 24 + (n & 15));
                    } else if (op < 0xE8) {
                        uint8_t u, w;
                        if (!in.take(&u) || !in.take(&w)) {
                            exhausted = true;
                            break;
                        }
                        int d = ((op & 7) << 4) + (u >> 4);
                        px.g = uint8_t(pg + d - 64);
                        px.r = uint8_t(pr + d - 96 + (((u & 15) << 2) + (w >> 6)));
                        px.b = uint8_t(pb + d - 96 + (w & 63));
                    } else if (op < 0xF0) {
                        px.a = uint8_t(px.a + (op & 7) - 4);
                        continue;  // the colour opcode of this pixel follows
                    } else if (op < 0xF8) {
                        run = op & 7;  // this pixel and `run` more repeat
                        newColour = false;
                    } else if (op < 0xFC) {
                        uint8_t n;
                        if (!in.take(&n)) {
                            exhausted = true;
                            break;
                        }
                        run = (size_t(op & 3) << 8) + n;
                        newColour = false;
                    } else if (op == 0xFC) {
                        uint8_t v;
                        if (!in.take(&v)) {
                            exhausted = true;
                            break;
                        }
                        px.r = px.g = px.b = v;
                    } else if (op == 0xFD) {
                        uint8_t r, g, b;
                        if (!in.take(&r) || !in.take(&g) || !in.take(&b)) {
                            exhausted = true;
                            break;
                        }
                        px.r = r, px.g = g, px.b = b;
                    } else if (op == 0xFE) {
                        uint8_t r, g, b, a;
                        if (!in.take(&r) || !in.take(&g) || !in.take(&b) || !in.take(&a)) {
                            exhausted = true;
                            break;
                        }
                        px = Rgba{r, g, b, a};
                    } else {
                        rowEnded = true;  // FF: the rest of this row repeats the last pixel
                        newColour = false;
                    }
                    if (newColour) ring[(count++) & 63] = px;
                    break;
                }
            }
            cur[x] = px;
            uint8_t* out = block + y * pitch + x * size_t(channels);
            out[0] = px.r;
            out[1] = px.g;
            out[2] = px.b;
            if (channels == 4) out[3] = px.a;
        }
    }
    return block;
}

}  // namespace vimora
