// PNG loading through stb_image (with its own inflate) and saving with
// stb_image_write's deflate. The chunks are walked here first, bounds-checked,
// for the pHYs density and to refuse images whose decoded size could overflow
// the decoder's int arithmetic or that the data could never fill.
#include <cstdlib>
#include <cstring>

#include "vimora/image.h"
#include "vimora/memory.h"
#include "vimora/plugin.h"

// stb_image copies zero bytes from or to a null pointer for empty IDAT
// chunks; route its copies through one that skips empty ones.
namespace {
inline void* copyBytes(void* destination, const void* source, size_t n) {
    return n ? std::memcpy(destination, source, n) : destination;
}
}  // namespace
// The macro covers every memcpy in the two stb headers below and is removed after them, so the
// rest of the file uses the real one.
#define memcpy(d, s, n) copyBytes(d, s, n)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#define STBI_NO_FAILURE_STRINGS
// Decoder assertions expand to nothing, so they never stop the process.
#define STBI_ASSERT(x) ((void)0)
// Every buffer of the decoder, and the pixels it hands over, are the
// library's blocks (see vimora/memory.h).
#define STBI_MALLOC(n) vimora::allocateMemory(n)
// Blocks from these macros are what loadPNG adopts as image->allocation and frees with freeMemory
// on its failure paths.
#define STBI_REALLOC(p, n) vimora::reallocateMemory(p, n)
#define STBI_FREE(p) vimora::freeMemory(p)
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
// The writer's assertions also expand to nothing.
#define STBIW_ASSERT(x) ((void)0)
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop
#undef memcpy

namespace vimora {

namespace {

// --- stream adapter for the decoder ----------------------------------------

struct StreamRef {
    const IOStream* io;
    void* handle;
};

// The answer is at most size, so it fits an int; a non-positive size reads nothing.
int pngRead(void* user, char* data, int size) {
    StreamRef* s = static_cast<StreamRef*>(user);
    if (size <= 0) return 0;
    return static_cast<int>(s->io->read(data, 1, static_cast<size_t>(size), s->handle));
}

void pngSkip(void* user, int n) {
    StreamRef* s = static_cast<StreamRef*>(user);
    if (s->io->seek(s->handle, n, 1) != 0) s->io->seek(s->handle, 0, 2);  // past the end: at the end
}

int pngEof(void* user) {
    StreamRef* s = static_cast<StreamRef*>(user);
    return s->io->eof(s->handle);
}

const stbi_io_callbacks kCallbacks = {pngRead, pngSkip, pngEof};

// p[0] is widened to uint32_t before the shift of 24; the other bytes shift as ints, within range.
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// What the chunk walk learns.
struct PngFacts {
    // Set only by the first IHDR chunk of length 13.
    bool headerOk = false;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    // Total of every IDAT length; 64 bits keep many chunks from overflowing it.
    uint64_t idatBytes = 0;
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = 0;
};

// Walks the chunk headers through the stream (seeking over chunk bodies), from
// the current position, which must be just past the signature.
void walkChunks(const IOStream* io, void* handle, PngFacts& facts) {
    // Bounds the walk at 2^24 chunks even while reads and seeks keep succeeding.
    for (int guard = 0; guard < (1 << 24); ++guard) {
        uint8_t head[8];
        // A truncated chunk header ends the walk; facts keep what was already learned.
        if (io->read(head, 1, 8, handle) != 8) return;
        uint32_t length = be32(head);
        // A length above 2^31 - 1 is beyond what PNG allows, so the walk stops.
        if (length > 0x7FFFFFFFu) return;
        const uint8_t* type = head + 4;
        // The default skip passes the body and its CRC; a chunk whose body was read here skips
        // only the CRC.
        int64_t skip = static_cast<int64_t>(length) + 4;  // body and CRC
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13 && !facts.headerOk) {
            uint8_t b[13];
            if (io->read(b, 1, 13, handle) != 13) return;
            facts.width = be32(b);
            facts.height = be32(b + 4);
            facts.bitDepth = b[8];
            facts.colourType = b[9];
            // The compression and filter-method bytes, b[10] and b[11], are not kept.
            facts.interlace = b[12];
            facts.headerOk = true;
            skip = 4;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && !facts.hasPhys) {
            uint8_t b[9];
            if (io->read(b, 1, 9, handle) != 9) return;
            facts.physX = be32(b);
            facts.physY = be32(b + 4);
            facts.physUnit = b[8];
            facts.hasPhys = true;
            skip = 4;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            facts.idatBytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return;
        }
        // A failed seek, such as one past the end, ends the walk.
        if (io->seek(handle, skip, 1) != 0) return;
    }
}

// The decoded size (output samples and the inflated, filtered rows) of the
// worst request, or 0 when the header is unusable.
bool decodedSizeIsSafe(const PngFacts& f) {
    if (!f.headerOk || f.width == 0 || f.height == 0) return true;  // the decoder refuses these itself
    const uint64_t w = f.width, h = f.height;
    if (w > static_cast<uint64_t>(kMaxImageDimension) || h > static_cast<uint64_t>(kMaxImageDimension))
        return true;  // refused later by the size limits, before any allocation
    // Any depth above 8 counts as 16 bits, and four channels are assumed whatever the colour type,
    // the largest output a request can ask for.
    const uint64_t bits = f.bitDepth > 8 ? 16 : 8;
    const uint64_t channels = 4;
    // E.g. 16384 x 16384 at 16 bits gives 16384 * 16384 * 4 * 2 = 2^31 bytes, over the limit, so
    // it is refused.
    const uint64_t output = w * h * channels * (bits / 8);
    // Each row is one filter-type byte plus its packed samples, with 16 bytes more per row.
    const uint64_t filtered = h * (1 + (w * channels * bits + 7) / 8) + 16 * h;
    const uint64_t limit = 0x7FFFFFFFull - 1024;
    if (output > limit || filtered > limit) return false;
    // Deflate cannot expand beyond 1032:1; a file that cannot fill its rows
    // would be refused after a full-size allocation, so refuse it now.
    const uint64_t minimalRaw = h * (1 + (w * (f.bitDepth ? f.bitDepth : 1) + 7) / 8);
    if (minimalRaw > f.idatBytes * 1032 + 4096) return false;
    return true;
}

}  // namespace

void loadPNG(Image* image, const IOStream* io, void* handle, int, int flags, void*) {
    StreamRef ref{io, handle};
    // The probe moves the stream; the seeks below bring it back before the walk and before
    // decoding.
    const bool file16 = stbi_is_16_bit_from_callbacks(&kCallbacks, &ref) != 0;

    if (loadFlagsContradict(flags)) {
        image->fail(kErrInvalidFlags);
        return;
    }
    int requested = 0;
    // Greyscale without alpha is requested only when loadNoAlpha is set. 0 keeps the file's
    // channels, and later lines win, e.g. loadRGB with loadAlpha gives 4.
    if ((flags & loadGreyscale) && !(flags & loadAlpha) && (flags & loadNoAlpha)) requested = 1;
    if ((flags & loadGreyscale) && (flags & loadAlpha)) requested = 2;
    if ((flags & loadRGB) && (flags & loadNoAlpha)) requested = 3;
    if ((flags & loadRGB) && (flags & loadAlpha)) requested = 4;

    PngFacts facts;
    // Starting at offset 8 puts the walk just past the signature, wherever the probe left the
    // stream.
    if (io->seek(handle, 8, 0) == 0) walkChunks(io, handle, facts);
    // Rewinds so the decoder reads from the signature; failing to rewind is an I/O error.
    if (io->seek(handle, 0, 0) != 0) {
        image->fail(kErrIO);
        return;
    }
    if (!decodedSizeIsSafe(facts)) {
        image->fail(kErrDecodingFailed);
        return;
    }
    // Header dimensions are checked before decoding, so oversized images fail with a size error
    // and no pixel allocation.
    if (facts.headerOk && (facts.width > static_cast<uint32_t>(kMaxImageDimension) ||
                           facts.height > static_cast<uint32_t>(kMaxImageDimension))) {
        image->fail(kErrSizeLimits);
        return;
    }

    // load16Bit forces 16-bit output; a 16-bit file decodes at 16 bits unless load8Bit is set.
    const bool decode16 = (flags & load16Bit) || (file16 && !(flags & load8Bit));
    int width = 0, height = 0, fileChannels = 0;
    void* pixels = decode16 ? static_cast<void*>(stbi_load_16_from_callbacks(&kCallbacks, &ref, &width, &height,
                                                                              &fileChannels, requested))
                            : static_cast<void*>(stbi_load_from_callbacks(&kCallbacks, &ref, &width, &height,
                                                                          &fileChannels, requested));
    if (!pixels) {
        image->fail(kErrDecodingFailed);
        return;
    }
    // The decoder's own dimensions are checked again after decoding.
    if (width < 0 || height < 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
        freeMemory(pixels);
        image->fail(kErrSizeLimits);
        return;
    }
    // requested 0 means the decoder's file channel count is used.
    const int channels = requested ? requested : fileChannels;
    static const PixelType byChannels8[5] = {unknown, l8, la8, rgb8, rgba8};
    static const PixelType byChannels16[5] = {unknown, l16, la16, rgb16, rgba16};
    if (channels < 1 || channels > 4) {
        freeMemory(pixels);
        image->fail(kErrDecodingFailed);
        return;
    }
    image->data = static_cast<uint8_t*>(pixels);
    image->allocation = static_cast<uint8_t*>(pixels);
    image->width = width;
    image->height = height;
    // Rows are packed, two bytes per sample at 16 bits.
    image->pitch = width * channels * (decode16 ? 2 : 1);
    image->layerCount = 1;
    image->layerOffset = 0;
    image->layoutConstraints = 0;
    image->type = decode16 ? byChannels16[channels] : byChannels8[channels];
    image->pixelAspectRatio = -1.0f;
    image->dpi = -1.0f;
    if (facts.hasPhys) {
        // The aspect ratio is physX / physY; a zero physY leaves -1.
        image->pixelAspectRatio = facts.physY ? static_cast<float>(static_cast<double>(facts.physX) / facts.physY)
                                              : -1.0f;
        // PNG unit 1 is pixels per metre; dividing by 39.37008 inches per metre gives dots per
        // inch. E.g. 3780 gives about 96.0. Only physY is used.
        if (facts.physUnit == 1) image->dpi = static_cast<float>(facts.physY / 39.37008);
    }
    image->convertTo(applyLoadFlags(static_cast<PixelType>(image->type), flags),
                     static_cast<uint16_t>(flags & 0xFFFF));
}

// --- saving -----------------------------------------------------------------

namespace {

// Growable byte buffer on realloc. Once a grow fails, every later put is ignored, so one check of
// failed after the last put suffices.
struct ByteSink {
    uint8_t* bytes = nullptr;
    size_t size = 0, capacity = 0;
    bool failed = false;

    void put(const void* p, size_t n) {
        if (failed) return;
        if (size + n > capacity) {
            // Twice the capacity plus n plus 256 always covers the request; e.g. capacity 0 and n
            // = 8 grows to 264.
            size_t grown = capacity * 2 + n + 256;
            uint8_t* moved = static_cast<uint8_t*>(std::realloc(bytes, grown));
            if (!moved) {
                failed = true;
                return;
            }
            bytes = moved;
            capacity = grown;
        }
        std::memcpy(bytes + size, p, n);
        size += n;
    }
    // Writes the value big-endian, high byte first.
    void put32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        put(b, 4);
    }
};

// Bitwise CRC-32 with the reflected polynomial used by PNG chunks, without a lookup table.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1) is all ones only when the low bit is set, so the polynomial is XORed in
        // without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void putChunk(ByteSink& sink, const char* type, const uint8_t* body, size_t n) {
    sink.put32(static_cast<uint32_t>(n));
    // start is taken after the length, so the CRC covers the type and body only.
    size_t start = sink.size;
    sink.put(type, 4);
    if (n) sink.put(body, n);
    // After a failed put the buffer is incomplete, so no CRC is computed over it.
    if (sink.failed) return;
    sink.put32(crc32(sink.bytes + start, n + 4));
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. E.g. a = 10, b = 20, c =
// 15: p = 15, distances 5, 5 and 0, so c.
int paeth(int a, int b, int c) {
    int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
}

// Filters one row (bytes in PNG order) with the given type into out.
void filterRow(int type, const uint8_t* row, const uint8_t* prior, size_t n, int bpp, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        // a is the byte bpp to the left, 0 within the first pixel; b and c come from the row above
        // and are 0 on the first row.
        int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
        int b = prior ? prior[i] : 0;
        int c = (prior && i >= static_cast<size_t>(bpp)) ? prior[i - bpp] : 0;
        // Types 0 to 4 are none, sub, up, average and Paeth; any other type predicts 0.
        int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
        // The difference wraps modulo 256.
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

}  // namespace

bool savePNG(const Image* image, const IOStream* io, void* handle, int page, int flags, void*) {
    // Only page 0 can be saved.
    if (page != 0) return false;
    int channels = 0, depth = 8;
    switch (image->type) {
        case l8: channels = 1; break;
        case l16: channels = 1, depth = 16; break;
        case la8: channels = 2; break;
        case la16: channels = 2, depth = 16; break;
        case rgb8: channels = 3; break;
        case rgb16: channels = 3, depth = 16; break;
        case rgba8: channels = 4; break;
        case rgba16: channels = 4, depth = 16; break;
        default: return false;
    }
    if (!image->data || image->width <= 0 || image->height <= 0) return false;
    // The low four bits give the level plus one, with 0 meaning level 5; e.g. flags 0x3 gives
    // level 2.
    const int level = (flags & 0xF) ? (flags & 0xF) - 1 : 5;
    // Bit 0x10 writes every row with filter type 0.
    const bool noFilter = (flags & 0x10) != 0;
    const int bpp = channels * depth / 8;
    const size_t rowBytes = static_cast<size_t>(image->width) * bpp;
    // One filter byte per row is added; the total must fit an int for stbi_zlib_compress.
    const uint64_t filteredSize = static_cast<uint64_t>(rowBytes + 1) * image->height;
    if (filteredSize > 0x7FFFFFFF) return false;

    uint8_t* filtered = static_cast<uint8_t*>(std::malloc(filteredSize));
    uint8_t* rows = static_cast<uint8_t*>(std::malloc(rowBytes * 2));
    uint8_t* trial = static_cast<uint8_t*>(std::malloc(rowBytes));
    bool ok = filtered && rows && trial;
    for (int y = 0; ok && y < image->height; ++y) {
        // Two row buffers alternate, so the previous row stays available as prior.
        uint8_t* row = rows + (y & 1) * rowBytes;
        uint8_t* prior = y ? rows + ((y - 1) & 1) * rowBytes : nullptr;
        // ptrdiff_t keeps a negative, bottom-up pitch signed in the offset.
        const uint8_t* src = image->data + static_cast<ptrdiff_t>(y) * image->pitch;
        if (depth == 16) {  // PNG samples are big-endian
            // Each sample is read in native order with memcpy and written high byte first.
            for (size_t i = 0; i < rowBytes; i += 2) {
                uint16_t v;
                std::memcpy(&v, src + i, 2);
                row[i] = static_cast<uint8_t>(v >> 8);
                row[i + 1] = static_cast<uint8_t>(v);
            }
        } else {
            std::memcpy(row, src, rowBytes);
        }
        uint8_t* out = filtered + static_cast<size_t>(y) * (rowBytes + 1);
        int best = 0;
        if (!noFilter) {  // smallest sum of absolute filtered bytes
            uint64_t bestScore = UINT64_MAX;
            for (int t = 0; t < 5; ++t) {
                filterRow(t, row, prior, rowBytes, bpp, trial);
                uint64_t score = 0;
                // Bytes are scored as signed distances from 0; e.g. 200 counts as 56.
                for (size_t i = 0; i < rowBytes; ++i) score += static_cast<uint64_t>(trial[i] < 128 ? trial[i] : 256 - trial[i]);
                // The strict < keeps the lowest filter type on ties.
                if (score < bestScore) bestScore = score, best = t;
            }
        }
        out[0] = static_cast<uint8_t>(best);
        filterRow(best, row, prior, rowBytes, bpp, out + 1);
    }
    std::free(rows);
    std::free(trial);
    int zlen = 0;
    // When a buffer could not be allocated, compression is skipped; filtered is freed either way.
    unsigned char* zlib = ok ? stbi_zlib_compress(filtered, static_cast<int>(filteredSize), &zlen, level) : nullptr;
    std::free(filtered);
    if (!zlib) return false;

    ByteSink sink;
    sink.put("\x89PNG\r\n\x1A\n", 8);
    uint8_t ihdr[13];
    const uint32_t w = static_cast<uint32_t>(image->width), h = static_cast<uint32_t>(image->height);
    // Indexed by channel count: greyscale 0, grey with alpha 4, RGB 2, RGBA 6; index 0 is unused.
    const uint8_t colourTypes[5] = {0, 0, 4, 2, 6};
    uint8_t header[13] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                          uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                          uint8_t(depth), colourTypes[channels], 0, 0, 0};
    std::memcpy(ihdr, header, 13);
    putChunk(sink, "IHDR", ihdr, 13);
    putChunk(sink, "IDAT", zlib, static_cast<size_t>(zlen));
    putChunk(sink, "IEND", nullptr, 0);
    // The compressed block comes from the writer, so it is freed with the writer's own free.
    STBIW_FREE(zlib);
    // Succeeds only when the sink built completely and every byte was written.
    bool written = !sink.failed && io->write(sink.bytes, 1, sink.size, handle) == sink.size;
    std::free(sink.bytes);
    return written;
}

}  // namespace vimora
