/*
 * Decodes SQZ images, which are wavelet coefficients coded bitplane by bitplane, into 8-bit grey
 * or interleaved 3-channel pixels. SQZ_decode reads a 48-bit header, checks its ranges and a pixel
 * budget, and allocates one zeroed folded plane per colour plane, where bit 0 holds the sign and
 * the bits above it the magnitude. SQZ_common_init_context lists the subbands coarsest first, with
 * the colour planes interleaved. SQZ_schedule_task then runs sweeps: in its scheduled sweep a
 * subband reads a 4-bit bitplane count and builds its scan lists, and in each sweep every started
 * subband decodes one more bitplane. After the stream ends or all bitplanes are done, the code
 * adds a midpoint offset, unfolds the planes to signed values, inverts the 5/3 wavelet and
 * converts the result according to the colour mode.
 */
#include "vimora/codecs/sqz.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vimora {

namespace {

// Bounds-checked reader of bits, most significant bit of each byte first.
struct BitReader {
    const uint8_t* p;
    // Both counters are in bits; end is the total number of readable bits.
    size_t pos;  // in bits
    size_t end;  // in bits
    bool bit(unsigned* out) {
        if (pos >= end) return false;
        *out = (p[pos >> 3] >> (7 - (pos & 7))) & 1u;
        ++pos;
        return true;
    }
    bool bits(unsigned n, uint32_t* out) {
        // Bits are shifted in most significant first, so 1, 0, 1 gives 5. On failure the bits read
        // so far stay consumed.
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            unsigned b;
            if (!bit(&b)) return false;
            v = (v << 1) | b;
        }
        *out = v;
        return true;
    }
    // Interleaved Elias-gamma: a number >= 1, answered minus 1.
    bool gamma(size_t* distance) {
        // Each pair of a 0 stop bit and a value bit appends the value bit; a 1 stop bit ends the
        // number. So "1" gives 1 (distance 0), and "0 1 1" gives binary 11 = 3 (distance 2).
        size_t number = 1;
        for (;;) {
            unsigned stop, value;
            if (!bit(&stop)) return false;
            if (stop) break;
            if (!bit(&value)) return false;
            // Refuses a code that would shift bits out of size_t.
            if (number > (SIZE_MAX >> 2)) return false;  // longer than any list
            number = (number << 1) | value;
        }
        *distance = number - 1;
        return true;
    }
};

int floorLog2(int v) {
    // floorLog2(8) = 3 and floorLog2(15) = 3; 0 and negative inputs give -1.
    int r = -1;
    while (v > 0) {
        v >>= 1;
        ++r;
    }
    return r;
}

int clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : int(v)); }

// Schedule: a subband starts one sweep after the level above it; HH waits one
// more sweep, and the chroma planes of the colour modes one more again.
struct ScheduleTable {
    // Indexed by colour mode, plane, level counted from the coarsest, and band (0 LL to 3 HH);
    // each entry is the sweep in which that subband starts.
    uint8_t v[4][3][kSQZMaxLevels][4];
};
constexpr ScheduleTable makeSchedule() {
    ScheduleTable t{};
    for (int mode = 0; mode < 4; ++mode)
        for (int plane = 0; plane < 3; ++plane)
            for (int level = 0; level < kSQZMaxLevels; ++level)
                for (int band = 0; band < 4; ++band)
                    t.v[mode][plane][level][band] =
                        uint8_t(level + (band == 3 ? 1 : 0) + (mode != 0 && plane > 0 ? 1 : 0));
    return t;
}
// Filled at compile time by makeSchedule.
constexpr ScheduleTable kSchedule = makeSchedule();

// Scan orders. Morton and Hilbert walk the power-of-two square that covers
// the subband and skip the quadrants that lie outside it, so thin subbands
// cost their own size, not the square's.
struct ScanWriter {
    uint32_t* order;
    size_t n;
    int width, height;
    // Stores a row-major index local to the subband (y * width + x); callers map it to a plane
    // offset afterwards.
    void emit(int x, int y) { order[n++] = uint32_t(y) * uint32_t(width) + uint32_t(x); }
    // Quadrant corners are never negative, so a quadrant whose corner lies at or past the right or
    // bottom edge holds no cell of the rectangle and can be pruned whole.
    bool outside(int x, int y, int size) const { return x >= width || y >= height || size <= 0; }
};

void SQZ_scan_raster(ScanWriter& w) {
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) w.emit(x, y);
}

struct SnakeContext {
    int direction;  // +1 left to right, -1 right to left
};
void SQZ_scan_init_snake_context(SnakeContext* ctx) { ctx->direction = 1; }
// Rows alternate direction: with width 3, row 0 emits 0, 1, 2 and row 1 emits 5, 4, 3.
void SQZ_scan_snake(ScanWriter& w) {
    SnakeContext ctx;
    SQZ_scan_init_snake_context(&ctx);
    for (int y = 0; y < w.height; ++y) {
        if (ctx.direction > 0)
            for (int x = 0; x < w.width; ++x) w.emit(x, y);
        else
            for (int x = w.width - 1; x >= 0; --x) w.emit(x, y);
        ctx.direction = -ctx.direction;
    }
}

// Z order: top-left, top-right, bottom-left, bottom-right. A full 2 x 2 square emits 0, 1, 2, 3.
void mortonVisit(ScanWriter& w, int x, int y, int size) {
    if (w.outside(x, y, size)) return;
    if (size == 1) {
        w.emit(x, y);
        return;
    }
    int h = size / 2;
    mortonVisit(w, x, y, h);
    mortonVisit(w, x + h, y, h);
    mortonVisit(w, x, y + h, h);
    mortonVisit(w, x + h, y + h, h);
}
// side must be a power of two that covers both sides, so that every halving stays exact;
// SQZ_scan_init computes it.
void SQZ_scan_morton(ScanWriter& w, int side) { mortonVisit(w, 0, 0, side); }

// Hilbert order: quadrants visited (0,0), (0,1), (1,1), (1,0) in local
// coordinates; the first child is transposed, the last one transposed and
// mirrored, which keeps the curve continuous.
void hilbertVisit(ScanWriter& w, int x, int y, int size, bool swap, bool invert) {
    if (w.outside(x, y, size)) return;
    if (size == 1) {
        w.emit(x, y);
        return;
    }
    // Local quadrant offsets in visiting order, before the swap and invert of this level.
    static constexpr int kQx[4] = {0, 0, 1, 1};
    static constexpr int kQy[4] = {0, 1, 1, 0};
    int h = size / 2;
    for (int i = 0; i < 4; ++i) {
        int qx = kQx[i], qy = kQy[i];
        if (swap) {
            int t = qx;
            qx = qy;
            qy = t;
        }
        // Inverting mirrors both axes: (0, 1) becomes (1, 0).
        if (invert) {
            qx = 1 - qx;
            qy = 1 - qy;
        }
        bool childSwap = swap, childInvert = invert;
        if (i == 0) childSwap = !swap;
        if (i == 3) {
            childSwap = !swap;
            childInvert = !invert;
        }
        // At the top level, with no swap or invert, a 2 x 2 band of width 2 emits 0, 2, 3, 1.
        hilbertVisit(w, x + qx * h, y + qy * h, h, childSwap, childInvert);
    }
}
void SQZ_scan_hilbert(ScanWriter& w, int side) { hilbertVisit(w, 0, 0, side, false, false); }

// One subband while decoding.
struct SubbandState {
    int plane, level, band;  // level counted from the coarsest
    SQZ_subband rect;
    bool started = false;
    // Counts down by one per decoded bitplane; 0 means the subband is finished, and a value left
    // above 0 marks bitplanes the stream never delivered.
    int bitplanes = 0;       // bitplanes still to come
    // Plane offsets in scan order for coefficients not yet significant. The sorting pass compacts
    // this list in place, keeping the scan order.
    uint32_t* insignificant = nullptr;
    size_t insignificantCount = 0;
    uint32_t* significant = nullptr;  // plane offsets, in the order they became significant
    size_t significantCount = 0;
};

// Shared context: coefficient planes and the subbands in visiting order.
struct CommonContext {
    SQZ_image_descriptor_t desc;
    uint16_t* folded[3] = {nullptr, nullptr, nullptr};
    // Room for 3 planes, each with one LL band plus three bands per level.
    SubbandState bands[3 * (3 * kSQZMaxLevels + 1)];
    int bandCount = 0;
    // Runs on every return path of SQZ_decode. Lists of subbands that never started are still
    // null, which free accepts.
    ~CommonContext() {
        for (int i = 0; i < bandCount; ++i) {
            std::free(bands[i].insignificant);
            std::free(bands[i].significant);
        }
        for (uint16_t* p : folded) std::free(p);
    }
};

void SQZ_common_init_context(CommonContext* ctx) {
    const SQZ_image_descriptor_t& d = ctx->desc;
    ctx->bandCount = 0;
    for (int level = 0; level < d.num_levels; ++level) {
        // With num_levels 3, level 0 is wavelet level 3 and holds bands 0 to 3, while levels 1 and
        // 2 are wavelet levels 2 and 1 and hold bands 1 to 3 only; only the coarsest level has an
        // LL band.
        int waveletLevel = d.num_levels - level;  // 1 is the finest
        for (int band = (level == 0 ? 0 : 1); band < 4; ++band)
            for (int plane = 0; plane < d.num_planes; ++plane) {
                SubbandState& s = ctx->bands[ctx->bandCount++];
                s.plane = plane;
                s.level = level;
                s.band = band;
                s.rect = SQZ_subband_rect(d.width, d.height, waveletLevel, band);
            }
    }
}

int SQZ_scan_init_subband(const CommonContext* ctx, SubbandState* s) {
    size_t n = size_t(s->rect.width) * size_t(s->rect.height);
    // Allocates at least one entry, so that an empty subband does not get a null from malloc that
    // would read as a failure.
    s->insignificant = static_cast<uint32_t*>(std::malloc((n ? n : 1) * sizeof(uint32_t)));
    s->significant = static_cast<uint32_t*>(std::malloc((n ? n : 1) * sizeof(uint32_t)));
    if (s->insignificant == nullptr || s->significant == nullptr) return SQZ_ERROR;
    SQZ_scan_init(ctx->desc.scan_order, s->rect.width, s->rect.height, s->insignificant);
    // Subband indices to offsets in the plane.
    for (size_t i = 0; i < n; ++i) {
        uint32_t local = s->insignificant[i];
        // Converts to the plane, whose stride is the image width. For example, local 7 in a band 4
        // wide at (5, 0) is lx 3, ly 1, which is offset width + 8.
        uint32_t lx = local % uint32_t(s->rect.width), ly = local / uint32_t(s->rect.width);
        s->insignificant[i] = (uint32_t(s->rect.y) + ly) * uint32_t(ctx->desc.width) + uint32_t(s->rect.x) + lx;
    }
    s->insignificantCount = n;
    s->significantCount = 0;
    return SQZ_OK;
}

// Starts a subband: builds its lists and reads its bitplane count.
int SQZ_decode_init_subband(CommonContext* ctx, SubbandState* s, BitReader* in, bool* ended) {
    uint32_t count;
    // A count of 0 to 15 bitplanes. Running out here is not an error: decoding just stops, and
    // what has been decoded so far is kept.
    if (!in->bits(4, &count)) {
        *ended = true;
        return SQZ_OK;
    }
    int r = SQZ_scan_init_subband(ctx, s);
    if (r != SQZ_OK) return r;
    s->started = true;
    s->bitplanes = int(count);
    return SQZ_OK;
}

// Sorting pass of bitplane k. The list is compacted as it is read: skipped
// coefficients move down over the ones that became significant.
bool SQZ_decode_sorting_pass(CommonContext* ctx, SubbandState* s, BitReader* in, int k) {
    // Folded planes store a coefficient as magnitude << 1 | sign.
    uint16_t* plane = ctx->folded[s->plane];
    uint32_t* list = s->insignificant;
    const size_t n = s->insignificantCount;
    size_t read = 0, write = 0;
    bool ok = true;
    for (;;) {
        unsigned sign;
        size_t distance;
        // Every entry, the terminating one included, is a sign bit followed by a gamma-coded count
        // of insignificant coefficients to skip.
        if (!in->bit(&sign) || !in->gamma(&distance)) {
            ok = false;
            break;
        }
        // With n = 5 and read = 2, a distance of 3 or more ends the pass, since it would point
        // past the last entry.
        if (distance >= n - read) break;  // past the end: the pass is over
        for (size_t i = 0; i < distance; ++i) list[write++] = list[read++];
        uint32_t offset = list[read++];
        // Sets magnitude bit k, which sits at folded bit k + 1; with k = 2 this gives folded 8,
        // which is magnitude 4.
        plane[offset] = uint16_t(sign | (1u << (k + 1)));
        s->significant[s->significantCount++] = offset;
    }
    while (read < n) list[write++] = list[read++];
    s->insignificantCount = write;
    return ok;
}

bool SQZ_decode_bitplane(CommonContext* ctx, SubbandState* s, BitReader* in) {
    const int k = s->bitplanes - 1;
    // Only coefficients that were significant before this pass receive a refinement bit; those
    // found in the pass already have bit k set.
    const size_t before = s->significantCount;
    if (!SQZ_decode_sorting_pass(ctx, s, in, k)) return false;
    uint16_t* plane = ctx->folded[s->plane];
    for (size_t i = 0; i < before; ++i) {
        unsigned b;
        if (!in->bit(&b)) return false;
        if (b) plane[s->significant[i]] = uint16_t(plane[s->significant[i]] | (1u << (k + 1)));
    }
    // Not reached when a pass fails, so the bitplane that was cut short still counts as
    // outstanding.
    s->bitplanes = k;
    return true;
}

// Runs the sweeps until every subband is done or the stream ends.
int SQZ_schedule_task(CommonContext* ctx, BitReader* in) {
    bool ended = false;
    // Within one sweep every started subband decodes one bitplane, so coarse and fine subbands are
    // refined in step rather than one after another.
    for (int sweep = 0; !ended; ++sweep) {
        bool work = false;
        for (int i = 0; i < ctx->bandCount && !ended; ++i) {
            SubbandState& s = ctx->bands[i];
            int start = SQZ_schedule(ctx->desc.color_mode, s.plane, s.level, s.band);
            // Sweeps rise by one from 0, so each subband starts exactly in its scheduled sweep.
            if (!s.started && start == sweep) {
                int r = SQZ_decode_init_subband(ctx, &s, in, &ended);
                if (r != SQZ_OK) return r;
                if (ended) break;
            }
            if (!s.started) {
                work = true;  // starts in a later sweep
                continue;
            }
            if (s.bitplanes > 0) {
                if (!SQZ_decode_bitplane(ctx, &s, in)) {
                    ended = true;
                    break;
                }
                // work stays false only when no subband waits to start and none has bitplanes
                // left, which ends the loop.
                work = work || s.bitplanes > 0;
            }
        }
        if (!work) break;
    }
    return SQZ_OK;
}

int64_t clampQ12(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint8_t linearQ12ToSRGB(int64_t linearQ12) {
    // Q12 to 16 bits: 4096 maps to 65535.
    int64_t lin16 = clampQ12(linearQ12, 0, 4096) * 65535 / 4096;
    int64_t idx = lin16 >> 8, frac = lin16 & 255;
    int64_t a = SQZ_linear_to_sRGB[idx];
    int64_t b = SQZ_linear_to_sRGB[idx < 255 ? idx + 1 : 255];
    // Linear interpolation between neighbouring entries on the low byte. For example, input 2048
    // gives lin16 32767, so idx 127 and frac 255, and the result is almost all of entry 128.
    int64_t s16 = (a * (256 - frac) + b * frac) >> 8;
    // 16-bit to 8-bit with rounding to nearest.
    return uint8_t((s16 * 255 + 32767) / 65535);
}

}  // namespace

int SQZ_number_of_planes(int colorMode) { return colorMode == 0 ? 1 : 3; }

int SQZ_schedule(int colorMode, int plane, int levelFromCoarsest, int subband) {
    // Each index is masked or clamped so that it stays inside the table.
    return kSchedule.v[colorMode & 3][plane < 3 ? plane : 2][levelFromCoarsest & (kSQZMaxLevels - 1)][subband & 3];
}

// level 1 is the finest. For example, 9 x 8 at level 1 gives lw 5 and lh 4: LL is 5 x 4 at (0, 0),
// and band 1 starts at x 5 and is 4 wide and 4 high. At level 2 the sizes start from 5 x 4.
SQZ_subband SQZ_subband_rect(int width, int height, int level, int subband) {
    int w = width, h = height;
    for (int l = 1; l < level; ++l) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    int lw = (w + 1) / 2, lh = (h + 1) / 2;
    switch (subband) {
        case 0: return {0, 0, lw, lh};
        case 1: return {lw, 0, w / 2, lh};
        case 2: return {0, lh, lw, h / 2};
        default: return {lw, lh, w / 2, h / 2};
    }
}

void SQZ_scan_init(int scanOrder, int width, int height, uint32_t* order) {
    ScanWriter w{order, 0, width, height};
    int side = 1;
    while (side < width || side < height) side *= 2;
    switch (scanOrder) {
        case 1: SQZ_scan_snake(w); break;
        case 2: SQZ_scan_morton(w, side); break;
        case 3: SQZ_scan_hilbert(w, side); break;
        default: SQZ_scan_raster(w); break;
    }
}

// Reversible 5/3 lifting on n samples spaced `step` apart, with mirrored
// edges (x[-1] = x[1], x[n] = x[n - 2]). `tmp` holds n samples.
static void SQZ_fdwt_5_3i(int32_t* x, int n, size_t step, int32_t* tmp) {
    // One sample is its own low band.
    if (n < 2) return;
    int nl = (n + 1) / 2, nh = n / 2;
    int32_t* s = tmp;
    int32_t* d = tmp + nl;
    for (int i = 0; i < nh; ++i) {
        int32_t right = (2 * i + 2 < n) ? x[(2 * i + 2) * step] : x[(2 * i) * step];
        // Predict step: odd sample minus the floor of the mean of its even neighbours. For x =
        // {10, 20}: d0 = 20 - ((10 + 10) >> 1) = 10.
        d[i] = x[(2 * i + 1) * step] - ((x[(2 * i) * step] + right) >> 1);
    }
    for (int i = 0; i < nl; ++i) {
        int32_t dl = d[i > 0 ? i - 1 : 0];
        int32_t dr = d[i < nh ? i : nh - 1];
        // Update step: for the same input, s0 = 10 + ((10 + 10 + 2) >> 2) = 15, so the output is
        // {15, 10}.
        s[i] = x[(2 * i) * step] + ((dl + dr + 2) >> 2);
    }
    // Low samples come first, then the high ones, so the next level works on the leading (n + 1) /
    // 2 samples.
    for (int i = 0; i < n; ++i) x[i * step] = tmp[i];
}

static void SQZ_idwt_5_3i(int32_t* x, int n, size_t step, int32_t* tmp) {
    if (n < 2) return;
    int nl = (n + 1) / 2, nh = n / 2;
    const int32_t* s = x;
    // The high half starts after the nl low samples, as the forward transform laid them out.
    const int32_t* d = x + nl * step;
    for (int i = 0; i < nl; ++i) {
        int32_t dl = d[(i > 0 ? i - 1 : 0) * step];
        int32_t dr = d[(i < nh ? i : nh - 1) * step];
        // Undoes the update step first: for {15, 10}, the even sample is 15 - 5 = 10.
        tmp[2 * i] = s[i * step] - ((dl + dr + 2) >> 2);
    }
    for (int i = 0; i < nh; ++i) {
        int32_t right = (2 * i + 2 < n) ? tmp[2 * i + 2] : tmp[2 * i];
        // Then the prediction, using the restored evens: 10 + 10 = 20, which gives back {10, 20}.
        tmp[2 * i + 1] = d[i * step] + ((tmp[2 * i] + right) >> 1);
    }
    for (int i = 0; i < n; ++i) x[i * step] = tmp[i];
}

static void SQZ_idwt_5_3i_horizontal_pass(int32_t* plane, int w, int h, int stride, int32_t* tmp) {
    for (int y = 0; y < h; ++y) SQZ_idwt_5_3i(plane + size_t(y) * size_t(stride), w, 1, tmp);
}

bool SQZ_fdwt(int32_t* plane, int width, int height, int stride, int levels) {
    // One scratch buffer of the longer side serves both rows and columns.
    int32_t* tmp = static_cast<int32_t*>(std::malloc(size_t(width > height ? width : height) * sizeof(int32_t)));
    if (tmp == nullptr) return false;
    int w = width, h = height;
    for (int l = 0; l < levels; ++l) {
        for (int y = 0; y < h; ++y) SQZ_fdwt_5_3i(plane + size_t(y) * size_t(stride), w, 1, tmp);
        for (int x = 0; x < w; ++x) SQZ_fdwt_5_3i(plane + x, h, size_t(stride), tmp);
        // Each level transforms rows and then columns of the current top-left region, then shrinks
        // it to its low-pass quarter, rounding sizes up as SQZ_subband_rect does.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    std::free(tmp);
    return true;
}

bool SQZ_idwt(int32_t* plane, int width, int height, int stride, int levels) {
    int32_t* tmp = static_cast<int32_t*>(std::malloc(size_t(width > height ? width : height) * sizeof(int32_t)));
    if (tmp == nullptr) return false;
    // Coarsest level first; the region size is recomputed by halving with rounding up.
    for (int l = levels; l >= 1; --l) {
        int w = width, h = height;
        for (int i = 1; i < l; ++i) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        // Columns before rows, the reverse of the forward order, so that each lifting step is
        // undone in turn.
        for (int x = 0; x < w; ++x) SQZ_idwt_5_3i(plane + x, h, size_t(stride), tmp);
        SQZ_idwt_5_3i_horizontal_pass(plane, w, h, stride, tmp);
    }
    std::free(tmp);
    return true;
}

void SQZ_color_process_oklab(int32_t* p0, int32_t* p1, int32_t* p2, uint8_t* rgb, size_t count, bool encode) {
    if (encode) {
        // Floating point is fine here: nothing in the plug-in encodes.
        for (size_t i = 0; i < count; ++i) {
            // The encoder takes linear values from the table, divided by 65,535 into 0 to 1; L is
            // stored as round(L * 255) - 128, and a and b as their values times 512.
            double r = SQZ_sRGB_to_linear[rgb[3 * i]] / 65535.0;
            double g = SQZ_sRGB_to_linear[rgb[3 * i + 1]] / 65535.0;
            double b = SQZ_sRGB_to_linear[rgb[3 * i + 2]] / 65535.0;
            double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
            double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
            double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
            double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
            double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
            double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
            p0[i] = int32_t(std::lround(L * 255.0)) - 128;
            p1[i] = int32_t(std::lround(A * 512.0));
            p2[i] = int32_t(std::lround(B * 512.0));
        }
        return;
    }
    // 12-bit fixed point: L in 0..4096, a and b scaled alike.
    for (size_t i = 0; i < count; ++i) {
        // Undoes the encoder's scaling into Q12: a stored value is divided by 512 and multiplied
        // by 4096, which is a factor of 8. Stored p0 127 gives L = 4096.
        int64_t L = clampQ12((int64_t(p0[i]) + 128) * 4096 / 255, 0, 4096);
        int64_t a = clampQ12(int64_t(p1[i]) * 8, -4096, 4096);
        int64_t b = clampQ12(int64_t(p2[i]) * 8, -4096, 4096);
        int64_t l_ = L + ((1623 * a + 884 * b) >> 12);
        int64_t m_ = L + ((-432 * a - 262 * b) >> 12);
        int64_t s_ = L + ((-367 * a - 5290 * b) >> 12);
        // Bounds each input to plus or minus 2.0 in Q12, so the cubes below stay well inside
        // int64.
        l_ = clampQ12(l_, -8192, 8192);
        m_ = clampQ12(m_, -8192, 8192);
        s_ = clampQ12(s_, -8192, 8192);
        // A Q12 value cubed is Q36, and shifting by 24 brings it back to Q12. With L 4096 and a =
        // b = 0, each of l, m and s is 4096.
        int64_t l = (l_ * l_ * l_) >> 24;
        int64_t m = (m_ * m_ * m_) >> 24;
        int64_t s = (s_ * s_ * s_) >> 24;
        // Each row of coefficients sums to 4096, so equal l, m and s give equal red, green and
        // blue: the example above maps to linear 4096 in every channel.
        rgb[3 * i] = linearQ12ToSRGB((16698 * l - 13548 * m + 946 * s) >> 12);
        rgb[3 * i + 1] = linearQ12ToSRGB((-5196 * l + 10690 * m - 1398 * s) >> 12);
        rgb[3 * i + 2] = linearQ12ToSRGB((-17 * l - 2881 * m + 6994 * s) >> 12);
    }
}

int SQZ_decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t* outSize, SQZ_image_descriptor_t* desc) {
    if (in == nullptr || outSize == nullptr || desc == nullptr) return SQZ_INVALID_ARGUMENTS;
    // The bit count saturates instead of overflowing for huge inputs.
    BitReader reader{in, 0, inSize > (SIZE_MAX >> 3) ? SIZE_MAX : inSize * 8};
    uint32_t magic, w1, h1, mode, levels1, scan, flag;
    // 48 header bits: magic, width - 1, height - 1, colour mode, levels - 1, scan order and a
    // flag.
    if (!reader.bits(8, &magic) || magic != 0xA5 || !reader.bits(16, &w1) || !reader.bits(16, &h1) ||
        !reader.bits(2, &mode) || !reader.bits(3, &levels1) || !reader.bits(2, &scan) || !reader.bits(1, &flag))
        return SQZ_INVALID_ARGUMENTS;
    SQZ_image_descriptor_t d;
    d.width = int(w1) + 1;
    d.height = int(h1) + 1;
    d.color_mode = int(mode);
    d.num_levels = int(levels1) + 1;
    d.scan_order = int(scan);
    d.flag = int(flag);
    d.num_planes = SQZ_number_of_planes(d.color_mode);
    // A 16-bit size plus one can reach 65,536, which is refused here.
    if (d.width < 8 || d.width > 65535 || d.height < 8 || d.height > 65535) return SQZ_OUT_OF_RANGE;
    int minSide = d.width < d.height ? d.width : d.height;
    // The level count must be at most floorLog2(shorter side) - 2: a shorter side of 8 allows 1
    // level, and 64 allows 4.
    if (d.num_levels < 1 || d.num_levels > kSQZMaxLevels || d.num_levels > floorLog2(minSide) - 2)
        return SQZ_OUT_OF_RANGE;
    // Bounds the pixel count by the input size before anything is allocated.
    if (uint64_t(d.width) * uint64_t(d.height) > uint64_t(inSize) * kSQZMaxPixelsPerByte) return SQZ_OUT_OF_RANGE;
    *desc = d;

    const size_t pixels = size_t(d.width) * size_t(d.height);
    const size_t needed = pixels * size_t(d.num_planes);
    // Size query: desc is already filled, and outSize reports width x height x planes bytes.
    if (out == nullptr || *outSize < needed) {
        *outSize = needed;
        return SQZ_BUFFER_TOO_SMALL;
    }

    CommonContext ctx;
    ctx.desc = d;
    for (int p = 0; p < d.num_planes; ++p) {
        // Zeroed, so coefficients that never become significant decode as 0.
        ctx.folded[p] = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
        if (ctx.folded[p] == nullptr) return SQZ_ERROR;
    }
    SQZ_common_init_context(&ctx);
    int r = SQZ_schedule_task(&ctx, &reader);
    if (r != SQZ_OK) return r;

    // Reconstruction offset, then unfolding into 32-bit planes for the
    // inverse transform (reusing one plane-sized buffer per plane).
    for (int i = 0; i < ctx.bandCount; ++i) {
        SubbandState& s = ctx.bands[i];
        // Only subbands left with undecoded bitplanes get the midpoint offset.
        if (!s.started || s.bitplanes <= 0) continue;
        uint16_t* plane = ctx.folded[s.plane];
        // For example, bitplanes 3 gives folded 8, which adds magnitude 4 to every coefficient
        // already significant, halfway across its unknown low bits.
        const uint16_t half = uint16_t(1u << s.bitplanes);  // bit bitplanes - 1 of the magnitude
        for (size_t j = 0; j < s.significantCount; ++j) plane[s.significant[j]] |= half;
    }
    int32_t* work[3] = {nullptr, nullptr, nullptr};
    for (int p = 0; p < d.num_planes; ++p) {
        work[p] = static_cast<int32_t*>(std::malloc(pixels * sizeof(int32_t)));
        if (work[p] == nullptr) {
            for (int q = 0; q < p; ++q) std::free(work[q]);
            return SQZ_ERROR;
        }
        const uint16_t* f = ctx.folded[p];
        for (size_t i = 0; i < pixels; ++i) {
            unsigned v = f[i];
            // Folded 7 is magnitude 3 with the sign bit set, which gives -3.
            work[p][i] = (v & 1u) ? -int32_t(v >> 1) : int32_t(v >> 1);
        }
        // Each folded plane is freed as soon as it is converted, which lowers peak memory.
        std::free(ctx.folded[p]);
        ctx.folded[p] = nullptr;
        if (!SQZ_idwt(work[p], d.width, d.height, d.width, d.num_levels)) {
            for (int q = 0; q <= p; ++q) std::free(work[q]);
            return SQZ_ERROR;
        }
    }

    switch (d.color_mode) {
        case 0:
            // Adds back the 128 offset with saturation.
            for (size_t i = 0; i < pixels; ++i) out[i] = uint8_t(clamp255(int64_t(work[0][i]) + 128));
            break;
        case 1:
            for (size_t i = 0; i < pixels; ++i) {
                int32_t Y = work[0][i], Co = work[1][i], Cg = work[2][i];
                // Inverse YCoCg-R lifting. For example, Y = 0, Co = 0 and Cg = 0 give R = G = B =
                // 0, which becomes grey 128.
                int32_t t = Y - (Cg >> 1);
                int32_t G = Cg + t;
                int32_t B = t - (Co >> 1);
                int32_t R = B + Co;
                out[3 * i] = uint8_t(clamp255(int64_t(R) + 128));
                out[3 * i + 1] = uint8_t(clamp255(int64_t(G) + 128));
                out[3 * i + 2] = uint8_t(clamp255(int64_t(B) + 128));
            }
            break;
        case 2: SQZ_color_process_oklab(work[0], work[1], work[2], out, pixels, false); break;
        default:
            // R = (33,779 g + 19,051 P2 - 52,830 P1) >> 16 and so on, g = P0 + 221;
            // negative sums give 0, sums above 2^24 - 1 give 255.
            for (size_t i = 0; i < pixels; ++i) {
                // For example, all three planes at 0 give g = 221 and sums that shift down to
                // (113, 138, 128).
                int64_t g = int64_t(work[0][i]) + 221, p1 = work[1][i], p2 = work[2][i];
                int64_t sums[3] = {33779 * g + 19051 * p2 - 52830 * p1, 41184 * g + 8188 * p1 - 50317 * p2,
                                   38182 * g + 37906 * p1 + 37420 * p2};
                for (int c = 0; c < 3; ++c)
                    out[3 * i + c] = sums[c] < 0 ? 0 : (sums[c] > 16777215 ? 255 : uint8_t(sums[c] >> 16));
            }
            break;
    }
    for (int p = 0; p < d.num_planes; ++p) std::free(work[p]);
    return SQZ_OK;
}

// Indexed by an 8-bit sample; the encoder divides each entry by 65,535 to get a linear value from
// 0 to 1.
const uint16_t SQZ_sRGB_to_linear[256] = {
    0, 20, 40, 60, 80, 99, 119, 139, 159, 179, 199, 219,
    241, 264, 288, 313, 340, 367, 396, 427, 458, 491, 526, 562,
    599, 637, 677, 718, 761, 805, 851, 898, 947, 997, 1048, 1101,
    1156, 1212, 1270, 1330, 1391, 1453, 1517, 1583, 1651, 1720, 1790, 1863,
    1937, 2013, 2090, 2170, 2250, 2333, 2418, 2504, 2592, 2681, 2773, 2866,
    2961, 3058, 3157, 3258, 3360, 3464, 3570, 3678, 3788, 3900, 4014, 4129,
    4247, 4366, 4488, 4611, 4736, 4864, 4993, 5124, 5257, 5392, 5530, 5669,
    5810, 5953, 6099, 6246, 6395, 6547, 6700, 6856, 7014, 7174, 7335, 7500,
    7666, 7834, 8004, 8177, 8352, 8528, 8708, 8889, 9072, 9258, 9445, 9635,
    9828, 10022, 10219, 10417, 10619, 10822, 11028, 11235, 11446, 11658, 11873, 12090,
    12309, 12530, 12754, 12980, 13209, 13440, 13673, 13909, 14146, 14387, 14629, 14874,
    15122, 15371, 15623, 15878, 16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001,
    18277, 18556, 18837, 19121, 19407, 19696, 19987, 20281, 20577, 20876, 21177, 21481,
    21787, 22096, 22407, 22721, 23038, 23357, 23678, 24002, 24329, 24658, 24990, 25325,
    25662, 26001, 26344, 26688, 27036, 27386, 27739, 28094, 28452, 28813, 29176, 29542,
    29911, 30282, 30656, 31033, 31412, 31794, 32179, 32567, 32957, 33350, 33745, 34143,
    34544, 34948, 35355, 35764, 36176, 36591, 37008, 37429, 37852, 38278, 38706, 39138,
    39572, 40009, 40449, 40891, 41337, 41785, 42236, 42690, 43147, 43606, 44069, 44534,
    45002, 45473, 45947, 46423, 46903, 47385, 47871, 48359, 48850, 49344, 49841, 50341,
    50844, 51349, 51858, 52369, 52884, 53401, 53921, 54445, 54971, 55500, 56032, 56567,
    57105, 57646, 58190, 58737, 59287, 59840, 60396, 60955, 61517, 62082, 62650, 63221,
    63795, 64372, 64952, 65535,
};

// Indexed by the high byte of a 16-bit linear value and interpolated on the low byte by
// linearQ12ToSRGB, which also scales the result down to 8 bits.
const uint16_t SQZ_linear_to_sRGB[256] = {
    0, 3266, 5567, 7255, 8638, 9831, 10891, 11853, 12737, 13559, 14329, 15056,
    15745, 16401, 17028, 17630, 18209, 18767, 19306, 19828, 20334, 20826, 21304, 21769,
    22223, 22667, 23099, 23523, 23937, 24342, 24740, 25130, 25513, 25888, 26257, 26620,
    26977, 27328, 27674, 28014, 28350, 28680, 29006, 29327, 29644, 29957, 30266, 30571,
    30872, 31169, 31463, 31754, 32041, 32325, 32606, 32884, 33159, 33431, 33700, 33967,
    34231, 34492, 34751, 35008, 35262, 35514, 35764, 36011, 36256, 36500, 36741, 36980,
    37217, 37452, 37686, 37917, 38147, 38375, 38602, 38826, 39049, 39270, 39490, 39708,
    39925, 40140, 40354, 40566, 40777, 40987, 41195, 41401, 41607, 41811, 42014, 42215,
    42416, 42615, 42813, 43009, 43205, 43400, 43593, 43785, 43976, 44166, 44355, 44543,
    44730, 44916, 45101, 45285, 45468, 45651, 45832, 46012, 46191, 46370, 46547, 46724,
    46900, 47075, 47249, 47422, 47594, 47766, 47937, 48107, 48276, 48445, 48612, 48779,
    48946, 49111, 49276, 49440, 49603, 49766, 49928, 50089, 50250, 50410, 50569, 50728,
    50886, 51043, 51200, 51356, 51511, 51666, 51821, 51974, 52127, 52280, 52432, 52583,
    52734, 52884, 53034, 53183, 53331, 53479, 53627, 53774, 53920, 54066, 54211, 54356,
    54500, 54644, 54788, 54931, 55073, 55215, 55356, 55497, 55638, 55778, 55917, 56056,
    56195, 56333, 56471, 56608, 56745, 56882, 57018, 57153, 57288, 57423, 57558, 57691,
    57825, 57958, 58091, 58223, 58355, 58487, 58618, 58748, 58879, 59009, 59138, 59268,
    59396, 59525, 59653, 59781, 59908, 60035, 60162, 60288, 60414, 60540, 60665, 60790,
    60915, 61039, 61163, 61287, 61410, 61533, 61656, 61778, 61900, 62022, 62143, 62264,
    62385, 62505, 62625, 62745, 62865, 62984, 63103, 63222, 63340, 63458, 63576, 63693,
    63810, 63927, 64044, 64160, 64276, 64392, 64508, 64623, 64738, 64852, 64967, 65081,
    65195, 65309, 65422, 65535,
};
}  // namespace vimora
