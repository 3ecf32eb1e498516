/*
 * Builds test inputs for the image decoders: "qoix" files in an 8-bit or a 10-bit variant,
 * optionally with an LZ4-compressed payload, and "sqz" wavelet bit-plane streams. The qoix
 * encoders write a 25-byte header and then code pixels in raster order. They keep state the
 * decoder must mirror exactly: the previous pixel, the row above for prediction, and a 64-entry
 * ring of recent colours. Both colour paths share emitDelta, while one- and two-channel 8-bit data
 * goes through a nibble coder. encodeSqz transforms colour, runs the library's forward wavelet,
 * and writes each subband's bit planes in sweeps ordered by SQZ_schedule, stopping at an optional
 * byte limit.
 */
#include "vimora/support/codec_encoders.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "vimora/codecs/sqz.h"

namespace testenc {

namespace {

// Most significant byte first, as the header stores width, height and its floats.
void putBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Stores the float's bit pattern big-endian; memcpy copies the bits without an aliasing cast.
void putFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putBE32(out, bits);
}

// Byte offsets: magic 0..3, width 4..7, height 8..11, colour space 12, channels 13, depth 14,
// alpha mode 15, compression 16, aspect 17..20, dpi 21..24. qoixCompress depends on offset 16 and
// the 25-byte length.
std::vector<uint8_t> header(int width, int height, int channels, int depth, const QoixOptions& o) {
    std::vector<uint8_t> out = {'q', 'o', 'i', 'x'};
    putBE32(out, uint32_t(width));
    putBE32(out, uint32_t(height));
    out.push_back(0);  // colour space
    out.push_back(uint8_t(channels));
    out.push_back(uint8_t(depth));
    out.push_back(uint8_t(o.alphaMode));
    out.push_back(0);  // compression, set by qoixCompress
    putFloat(out, o.aspect);
    putFloat(out, o.dpi);
    return out;
}

// C++ % keeps the dividend's sign, so d first lies in (-modulo, modulo) and then moves by one
// modulo. Example with 256: a = 2, b = 250 gives -248, raised to 8.
int wrapDiff(int a, int b, int modulo) {  // a - b in [-modulo/2, modulo/2)
    int d = (a - b) % modulo;
    if (d < -modulo / 2) d += modulo;
    if (d >= modulo / 2) d -= modulo;
    return d;
}

// At the call sites a is left, b above and c above-left. A c at or past the larger neighbour picks
// the smaller one, and the reverse; otherwise a + b - c. Example: 10, 20, 15 gives 15; 10, 20, 25
// gives 10.
int median(int a, int b, int c) {
    int lo = std::min(a, b), hi = std::max(a, b);
    if (c >= hi) return lo;
    if (c <= lo) return hi;
    return std::clamp(a + b - c, 0, 255);
}

// Default alpha 255 makes a default Px the opaque black the 8-bit coder starts from.
struct Px {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Emits the colour opcodes shared by the 8-bit and 10-bit variants; `put`
// writes one operand of `bits` bits. Answers false when no delta fits.
template <typename Put>
bool emitDelta(Put put, int modulo, const Px& p, int pr, int pg, int pb) {
    int dr = wrapDiff(p.r, pr, modulo), dg = wrapDiff(p.g, pg, modulo), db = wrapDiff(p.b, pb, modulo);
    // 0xxxxxxx: g in pg-4..pg+3, r and b in bias..bias+3.
    if (dg >= -4 && dg <= 3) {
        // code = dg + 4 fits three bits, so the byte's top bit stays 0. The four-value r/b window
        // shifts with green: dg = 0 gives bias -2 (-2..1), dg = -4 gives bias -5, and dg = 3 gives
        // bias 1.
        int code = dg + 4;
        int bias = code >= 4 ? code - 6 : code - 5;
        int lr = dr - bias, lb = db - bias;
        if (lr >= 0 && lr <= 3 && lb >= 0 && lb <= 3) {
            put(8, (code << 4) | (lr << 2) | lb);
            return true;
        }
    }
    // 110ddddd n
    if (dg >= -16 && dg <= 15) {
        // d in 0..31 gives 0xC0..0xDF. r and b are coded from dg - 8, so each may lie in
        // dg-8..dg+7.
        int d = dg + 16;
        int hr = dr - (d - 24), hb = db - (d - 24);
        if (hr >= 0 && hr <= 15 && hb >= 0 && hb <= 15) {
            put(8, 0xC0 | d);
            put(8, (hr << 4) | hb);
            return true;
        }
    }
    // 11100ddd u w
    if (dg >= -64 && dg <= 63) {
        // d's seven bits split three into the opcode (0xE0..0xE7) and four into the next byte. r
        // and b take six bits each from dg - 32, so they may lie in dg-32..dg+31.
        int d = dg + 64;
        int er = dr - (d - 96), eb = db - (d - 96);
        if (er >= 0 && er <= 63 && eb >= 0 && eb <= 63) {
            put(8, 0xE0 | (d >> 4));
            put(8, ((d & 15) << 4) | (er >> 2));
            put(8, ((er & 3) << 6) | eb);
            return true;
        }
    }
    return false;
}

// 8-bit colour variant (3 or 4 channels).
void encodeColour8(std::vector<uint8_t>& out, const uint8_t* pixels, int width, int height, int channels,
                   const QoixOptions& o) {
    // emitDelta only ever asks for 8 bits, so one byte per call is enough here.
    auto put = [&](int, int v) { out.push_back(uint8_t(v)); };
    std::vector<Px> prevRow(width), curRow(width);
    Px ring[64];
    for (auto& e : ring) e = Px{0, 0, 0, 0};  // the decoder's ring starts all zero
    // Counts ring insertions; its low six bits pick the slot, so the oldest entry is replaced
    // first.
    unsigned count = 0;
    Px px;
    auto at = [&](int x, int y) {
        const uint8_t* s = pixels + (size_t(y) * width + x) * channels;
        return Px{s[0], s[1], s[2], channels == 4 ? s[3] : 255};
    };
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            Px p = at(x, y);
            // A run repeats the previous pixel, stops at the row's end or at 1024 pixels, and
            // changes neither px nor the ring.
            if (p == px) {  // run
                int n = 1;
                while (x + n < width && n < 1024 && at(x + n, y) == px) ++n;
                // n up to 8 gives 0xF0..0xF7. Longer runs give 0xF8 plus the ten bits of n - 1, at
                // most 1023, so the opcode stays within 0xF8..0xFB.
                if (o.endRowsEarly && x + n == width && n >= 2) {
                    out.push_back(0xFF);
                } else if (n <= 8) {
                    out.push_back(uint8_t(0xF0 | (n - 1)));
                } else {
                    out.push_back(uint8_t(0xF8 | ((n - 1) >> 8)));
                    out.push_back(uint8_t((n - 1) & 255));
                }
                for (int i = 0; i < n; ++i) curRow[x + i] = px;
                x += n;
                continue;
            }
            int pr, pg, pb;
            // First row: predict from the previous pixel. First column: from the pixel above.
            // Otherwise: the per-channel median of left, above and above-left.
            if (y == 0) {
                pr = px.r, pg = px.g, pb = px.b;
            } else if (x == 0) {
                pr = prevRow[0].r, pg = prevRow[0].g, pb = prevRow[0].b;
            } else {
                pr = median(curRow[x - 1].r, prevRow[x].r, prevRow[x - 1].r);
                pg = median(curRow[x - 1].g, prevRow[x].g, prevRow[x - 1].g);
                pb = median(curRow[x - 1].b, prevRow[x].b, prevRow[x - 1].b);
            }
            int ringIndex = -1;
            // The scan keeps the last match, so among equal entries, such as the all-zero start,
            // the highest index is sent.
            for (int i = 0; i < 64; ++i)
                if (ring[i] == p) ringIndex = i;
            bool isNew = true;
            if (ringIndex >= 0) {
                out.push_back(uint8_t(0x80 | ringIndex));
                isNew = false;
            } else {
                // An alpha change of -4..3 is sent as 0xE8..0xEF ahead of the colour code; any
                // other change forces a full RGBA literal.
                int da = wrapDiff(p.a, px.a, 256);
                if (da != 0 && da >= -4 && da <= 3) {
                    out.push_back(uint8_t(0xE8 | (da + 4)));
                    da = 0;
                }
                if (da != 0) {
                    out.insert(out.end(), {0xFE, uint8_t(p.r), uint8_t(p.g), uint8_t(p.b), uint8_t(p.a)});
                } else if (!emitDelta(put, 256, p, pr, pg, pb)) {
                    if (p.r == p.g && p.g == p.b)
                        out.insert(out.end(), {0xFC, uint8_t(p.g)});
                    else
                        out.insert(out.end(), {0xFD, uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
                }
            }
            px = p;
            // Colours sent by ring index are not added again, so besides the all-zero start the
            // ring holds each colour at most once.
            if (isNew) ring[(count++) & 63] = px;
            curRow[x] = px;
            ++x;
        }
        // After the swap curRow holds the older row, but each entry is rewritten before the next
        // row reads it.
        std::swap(prevRow, curRow);
    }
}

// Plane variant (1 or 2 channels), nibbles high first.
void encodePlane8(std::vector<uint8_t>& out, const uint8_t* pixels, int width, int height, int channels) {
    std::vector<uint8_t> nibbles;
    auto nib = [&](int v) { nibbles.push_back(uint8_t(v & 15)); };
    auto byte = [&](int v) {
        nib(v >> 4);
        nib(v);
    };
    std::vector<int> above(width, 0);
    // v and alpha are the previous value and alpha. above holds each column's latest value, and
    // left the last value sent.
    int v = 0, alpha = 255;
    const size_t total = size_t(width) * height;
    auto value = [&](size_t i) { return int(pixels[i * channels]); };
    auto alphaAt = [&](size_t i) { return channels == 2 ? int(pixels[i * channels + 1]) : 255; };
    size_t i = 0;
    int left = 0;
    while (i < total) {
        int x = int(i % width), y = int(i / width);
        // At each row start left becomes the column-0 value above; on the first row the prediction
        // ignores it.
        if (x == 0) left = y > 0 ? above[0] : 0;
        if (value(i) == v && alphaAt(i) == alpha) {
            size_t n = 1;
            while (i + n < total && n < 258 && value(i + n) == v && alphaAt(i + n) == alpha) ++n;
            bool toEnd = i + n == total;
            // A run of more than three reaching the image's end sends 15 and 255. Other long runs
            // send n - 4, at most 254 since n stops at 258. Example: n = 10 sends 15, 0, 6.
            if (toEnd && n > 3) {
                nib(15);
                byte(255);
            } else if (n <= 3) {
                nib(12 + int(n - 1));
            } else {
                nib(15);
                byte(int(n - 4));
            }
            // Runs still update above for each column they cover, so the next row predicts from
            // them.
            for (size_t k = 0; k < n; ++k) {
                size_t j = i + k;
                above[j % width] = v;
            }
            i += n;
            left = v;
            continue;
        }
        // Below the first row, predicts the rounded mean of left and above: 10 and 13 give 12.
        int pred = y == 0 ? v : ((left + above[x] + 1) >> 1);
        int a = alphaAt(i), p = value(i);
        int da = wrapDiff(a, alpha, 256);
        // A small alpha change sends 11 and then da + 8, never 8 since da is nonzero; the value is
        // then coded as usual.
        if (da != 0 && da >= -7 && da <= 7) {
            nib(11);
            nib(da + 8);
            alpha = a;
        } else if (da != 0) {
            nib(11);
            nib(0);
            byte(p);
            byte(a);
            alpha = a;
            v = p;
            above[x] = v;
            left = v;
            ++i;
            continue;
        }
        int d = wrapDiff(p, pred, 256);
        if (d >= -4 && d <= 3) {
            nib(d + 4);
        } else if (d >= -16 && d <= 15) {
            // d + 16 lies in 0..31; its fifth bit picks 8 or 9 and its low four bits follow.
            // Example: d = -10 sends 8, 6.
            nib(8 + ((d + 16) >> 4));
            nib((d + 16) & 15);
        } else {
            nib(10);
            byte(p);
        }
        v = p;
        above[x] = v;
        left = v;
        ++i;
    }
    if (nibbles.size() & 1) nibbles.push_back(12);  // padding nibble: never read as a pixel
    for (size_t k = 0; k < nibbles.size(); k += 2) out.push_back(uint8_t((nibbles[k] << 4) | nibbles[k + 1]));
}

}  // namespace

// One or two channels go to the nibble coder, three or four to the colour coder. Four zero bytes
// follow the pixel data.
std::vector<uint8_t> encodeQoix8(const uint8_t* pixels, int width, int height, int channels, const QoixOptions& o) {
    std::vector<uint8_t> out = header(width, height, channels, 8, o);
    if (channels >= 3)
        encodeColour8(out, pixels, width, height, channels, o);
    else
        encodePlane8(out, pixels, width, height, channels);
    out.insert(out.end(), 4, 0);
    return o.lz4 ? qoixCompress(out) : out;
}

// Samples run 0..1023, opaque alpha is 1023, and one or two channels are coded as grey pixels with
// r = g = b. Runs stop at 71: n up to 7 uses 0xF0..0xF6, and longer runs send 0xF7 plus six bits
// of n - 8.
std::vector<uint8_t> encodeQoix10(const uint16_t* samples, int width, int height, int channels,
                                  const QoixOptions& o) {
    std::vector<uint8_t> out = header(width, height, channels, 10, o);
    std::vector<uint8_t> units;
    // Emits bits / 2 two-bit units from the high end, so 8, 6 and 10 bits take 4, 3 and 5 units.
    auto put = [&](int bits, int v) {
        for (int s = bits - 2; s >= 0; s -= 2) units.push_back(uint8_t((v >> s) & 3));
    };
    const bool grey = channels <= 2;
    auto at = [&](int x, int y) {
        const uint16_t* s = samples + (size_t(y) * width + x) * channels;
        Px p;
        if (grey) {
            p.r = p.g = p.b = s[0];
            p.a = channels == 2 ? s[1] : 1023;
        } else {
            p.r = s[0], p.g = s[1], p.b = s[2];
            p.a = channels == 4 ? s[3] : 1023;
        }
        return p;
    };
    std::vector<Px> prevRow(width), curRow(width);
    Px ring[64];
    for (auto& e : ring) e = Px{0, 0, 0, 0};
    unsigned count = 0;
    Px px{0, 0, 0, 1023};
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            Px p = at(x, y);
            if (p == px) {
                int n = 1;
                while (x + n < width && n < 71 && at(x + n, y) == px) ++n;
                if (n <= 7) {
                    put(8, 0xF0 | (n - 1));
                } else {
                    put(8, 0xF7);
                    put(6, n - 8);
                }
                for (int i = 0; i < n; ++i) curRow[x + i] = px;
                x += n;
                continue;
            }
            // Below the first row, predicts the rounded mean of left and above; at x = 0 both are
            // the pixel above.
            int pr = px.r, pg = px.g, pb = px.b;
            if (y > 0) {
                const Px& l = x > 0 ? curRow[x - 1] : prevRow[0];
                const Px& u = prevRow[x];
                pr = (l.r + u.r + 1) >> 1;
                pg = (l.g + u.g + 1) >> 1;
                pb = (l.b + u.b + 1) >> 1;
            }
            int ringIndex = -1;
            for (int i = 0; i < 64; ++i)
                if (ring[i] == p) ringIndex = i;
            bool isNew = true;
            if (ringIndex >= 0) {
                put(8, 0x80 | ringIndex);
                isNew = false;
            } else {
                int da = wrapDiff(p.a, px.a, 1024);
                if (da != 0 && da >= -4 && da <= 3) {
                    put(8, 0xE8 | (da + 4));
                    da = 0;
                }
                Px target = p;
                if (grey) {  // only green matters; make the delta's r and b agree
                    // With r = g = b the deltas dr and db equal dg, which each window admits; for
                    // example dg = 3 gives bias 1 and offset 2.
                    pr = pg;
                    pb = pg;
                }
                // Grey literals carry one 10-bit value, colour ones three, then alpha.
                if (da != 0) {
                    put(8, 0xFE);
                    if (grey) {
                        put(10, p.g);
                    } else {
                        put(10, p.r), put(10, p.g), put(10, p.b);
                    }
                    put(10, p.a);
                } else if (!emitDelta(put, 1024, target, pr, pg, pb)) {
                    if (p.r == p.g && p.g == p.b) {
                        put(8, 0xFC);
                        put(10, p.g);
                    } else {
                        put(8, 0xFD);
                        put(10, p.r), put(10, p.g), put(10, p.b);
                    }
                }
            }
            px = p;
            if (isNew) ring[(count++) & 63] = px;
            curRow[x] = px;
            ++x;
        }
        std::swap(prevRow, curRow);
    }
    while (units.size() % 4) units.push_back(0);
    // Packs four units per byte, the first in the top two bits.
    for (size_t k = 0; k < units.size(); k += 4)
        out.push_back(uint8_t((units[k] << 6) | (units[k + 1] << 4) | (units[k + 2] << 2) | units[k + 3]));
    out.push_back(0xFF);  // end of the decode (never reached when the image is complete)
    out.insert(out.end(), 4, 0);
    return o.lz4 ? qoixCompress(out) : out;
}

// Keeps the 25-byte header, sets its compression byte to 1, and appends the uncompressed payload
// size big-endian. It then adds one LZ4 block of everything after the header, trailing bytes
// included, and throws if LZ4 reports failure.
std::vector<uint8_t> qoixCompress(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> payload(file.begin() + 25, file.end());
    std::vector<uint8_t> out(file.begin(), file.begin() + 25);
    out[16] = 1;
    putBE32(out, uint32_t(payload.size()));
    std::vector<char> block(LZ4_compressBound(int(payload.size())));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(payload.data()), block.data(), int(payload.size()),
                                 int(block.size()));
    if (n <= 0) throw std::runtime_error("lz4 compression failed");
    out.insert(out.end(), block.begin(), block.begin() + n);
    return out;
}

namespace {

// Writes bits most significant first. Once limitBits bits are written, further bits are dropped,
// so a capped stream ends exactly at the limit and callers poll full().
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    size_t limitBits = SIZE_MAX;
    bool full() const { return bits >= limitBits; }
    void bit(unsigned b) {
        if (full()) return;
        if ((bits & 7) == 0) bytes.push_back(0);
        if (b) bytes.back() |= uint8_t(0x80 >> (bits & 7));
        ++bits;
    }
    void put(unsigned n, uint32_t v) {
        for (int i = int(n) - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    // For each bit below the leading 1 it writes 0 and then that bit, and a final 1 ends the
    // number. Example: 5 (binary 101) gives 0 0 0 1 1, and 1 gives just 1.
    void gamma(size_t number) {  // number >= 1
        int top = 63;
        while (!((number >> top) & 1)) --top;
        for (int i = top - 1; i >= 0; --i) {
            bit(0);
            bit((number >> i) & 1);
        }
        bit(1);
    }
};

// One subband of one plane. bitplanes counts the planes still to send. insignificant holds
// full-plane indices, in scan order, not yet sent; significant holds sent ones in the order they
// became significant.
struct Band {
    int plane, level, band;
    vimora::SQZ_subband rect;
    bool started = false;
    int bitplanes = 0;
    std::vector<uint32_t> insignificant, significant;
};

}  // namespace

std::vector<uint8_t> encodeSqz(const uint8_t* pixels, int width, int height, const SqzOptions& o) {
    const int planes = vimora::SQZ_number_of_planes(o.colorMode);
    const size_t n = size_t(width) * height;
    std::vector<std::vector<int32_t>> plane(planes, std::vector<int32_t>(n));
    // Mode 0 is one grey plane centred on zero, mode 1 a YCoCg-R lifting of centred RGB, mode 2
    // the library's Oklab path, and other modes invert a fixed 3x3 matrix.
    switch (o.colorMode) {
        case 0:
            for (size_t i = 0; i < n; ++i) plane[0][i] = int32_t(pixels[i]) - 128;
            break;
        case 1:
            for (size_t i = 0; i < n; ++i) {
                int R = pixels[3 * i] - 128, G = pixels[3 * i + 1] - 128, B = pixels[3 * i + 2] - 128;
                // Example: R = 10, G = 0, B = 2 gives Co = 8, t = 6, Cg = -6, Y = 3.
                int Co = R - B;
                int t = B + (Co >> 1);
                int Cg = G - t;
                int Y = t + (Cg >> 1);
                plane[0][i] = Y, plane[1][i] = Co, plane[2][i] = Cg;
            }
            break;
        case 2:
            vimora::SQZ_color_process_oklab(plane[0].data(), plane[1].data(), plane[2].data(),
                                            const_cast<uint8_t*>(pixels), n, true);
            break;
        default: {
            // Inverse of the decoder's fixed transform, in floating point.
            const double m[3][3] = {{33779, -52830, 19051}, {41184, 8188, -50317}, {38182, 37906, 37420}};
            double inv[3][3];
            double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    // Cyclic indices give each cofactor its sign, so inv is the adjugate divided
                    // by the determinant.
                    int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                    inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
                }
            for (size_t i = 0; i < n; ++i) {
                double rgb[3];
                for (int c = 0; c < 3; ++c) rgb[c] = (pixels[3 * i + c] + 0.5) * 65536.0;
                for (int r = 0; r < 3; ++r) {
                    double v = inv[r][0] * rgb[0] + inv[r][1] * rgb[1] + inv[r][2] * rgb[2];
                    plane[r][i] = int32_t(std::lround(v));
                }
                plane[0][i] -= 221;
            }
            break;
        }
    }
    // Forward wavelet in place on each plane, with row stride width.
    for (auto& p : plane) vimora::SQZ_fdwt(p.data(), width, height, width, o.levels);
    std::vector<std::vector<uint16_t>> folded(planes, std::vector<uint16_t>(n));
    for (int p = 0; p < planes; ++p)
        for (size_t i = 0; i < n; ++i) {
            int32_t v = plane[p][i];
            // Sign-magnitude folding: magnitudes cap at 32767 and are doubled, with the sign in
            // bit 0. Example: 5 gives 10, and -5 gives 11.
            uint32_t mag = uint32_t(v < 0 ? -v : v);
            if (mag > 32767) mag = 32767;
            folded[p][i] = uint16_t(mag * 2 + (v < 0 ? 1 : 0));
        }

    BitWriter out;
    if (o.maxBytes) out.limitBits = o.maxBytes * 8;
    // 48 header bits: marker, width - 1 and height - 1 in 16 bits each, colour mode, levels - 1 in
    // three bits, scan order, and a cap flag.
    out.put(8, 0xA5);
    out.put(16, uint32_t(width - 1));
    out.put(16, uint32_t(height - 1));
    out.put(2, uint32_t(o.colorMode));
    out.put(3, uint32_t(o.levels - 1));
    out.put(2, uint32_t(o.scanOrder));
    out.put(1, o.maxBytes ? 1 : 0);

    std::vector<Band> bands;
    // Level 0 adds band 0 as well as bands 1..3, and later levels add only 1..3. This level, band,
    // plane order is the order of bands within each sweep.
    for (int level = 0; level < o.levels; ++level)
        for (int band = (level == 0 ? 0 : 1); band < 4; ++band)
            for (int p = 0; p < planes; ++p)
                {
                    Band b;
                    b.plane = p, b.level = level, b.band = band;
                    b.rect = vimora::SQZ_subband_rect(width, height, o.levels - level, band);
                    bands.push_back(b);
                }

    // Each sweep starts the bands scheduled for it, writing each one's 4-bit plane count, and then
    // codes one bit plane of every started band, top plane first.
    for (int sweep = 0; !out.full(); ++sweep) {
        bool work = false;
        for (Band& b : bands) {
            uint16_t* f = folded[b.plane].data();
            if (!b.started && vimora::SQZ_schedule(o.colorMode, b.plane, b.level, b.band) == sweep) {
                size_t count = size_t(b.rect.width) * b.rect.height;
                b.insignificant.resize(count);
                // Scan indices are local to the band; the loop turns each into a full-plane index
                // and tracks the largest magnitude.
                vimora::SQZ_scan_init(o.scanOrder, b.rect.width, b.rect.height, b.insignificant.data());
                unsigned maxMag = 0;
                for (auto& idx : b.insignificant) {
                    uint32_t lx = idx % uint32_t(b.rect.width), ly = idx / uint32_t(b.rect.width);
                    idx = (uint32_t(b.rect.y) + ly) * uint32_t(width) + uint32_t(b.rect.x) + lx;
                    maxMag = std::max(maxMag, unsigned(f[idx] >> 1));
                }
                int bits = 0;
                while ((maxMag >> bits) != 0) ++bits;
                b.bitplanes = bits;
                b.started = true;
                out.put(4, uint32_t(bits));
            }
            if (!b.started) {
                work = true;
                continue;
            }
            if (b.bitplanes > 0) {
                int k = b.bitplanes - 1;
                size_t before = b.significant.size();
                std::vector<uint32_t> kept;
                size_t gap = 0;
                for (uint32_t idx : b.insignificant) {
                    unsigned mag = f[idx] >> 1;
                    // Picks coefficients whose leading bit is k, such as 5 at k = 2. Each sends
                    // its sign, then the gamma code of one plus the count of coefficients skipped
                    // since the last one sent.
                    if ((mag >> k) == 1) {
                        out.bit(f[idx] & 1);
                        out.gamma(gap + 1);
                        gap = 0;
                        b.significant.push_back(idx);
                    } else {
                        kept.push_back(idx);
                        ++gap;
                    }
                }
                // A 0 bit and a gap pointing past the list's end close the plane.
                out.bit(0);
                out.gamma(gap + 1);  // past the end of the list
                b.insignificant.swap(kept);
                // Refinement: bit k of each coefficient significant before this plane, since new
                // ones imply 1. Example: 5 sends 0 at k = 1 and 1 at k = 0.
                for (size_t i = 0; i < before; ++i) out.bit(((f[b.significant[i]] >> 1) >> k) & 1);
                b.bitplanes = k;
                work = work || k > 0;
            }
        }
        // Ends once every band has started and sent all its planes, unless the writer fills first.
        if (!work) break;
    }
    return out.bytes;
}

}  // namespace testenc
