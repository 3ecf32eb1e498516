/*
 * Identifies image formats by their leading bytes and holds the constant table that ties each
 * format's name, extensions and media types to its loader, saver and detector. Each detector that
 * reads remembers its position, reads and then seeks back there. A failed seek back makes it
 * answer false, so detectors can be tried one after another on one stream. readWholeStream serves
 * loaders that decode from memory: it measures the stream by seeking to its end and reads it into
 * one malloc block.
 */
#include "vimora/plugin.h"

#include <cstdlib>
#include <cstring>

#include "vimora/image.h"

namespace vimora {

namespace {

// Reads n bytes at the current position and compares them with the
// signature; always seeks back. Matches only when all bytes were read, they
// match and the seek back succeeded.
bool matchSignature(const IOStream* io, void* handle, const void* signature, size_t n) {
    int64_t start = io->tell(handle);
    if (start < 0) return false;
    // Eight bytes hold the longest signature passed here, the PNG one.
    uint8_t buffer[8];
    size_t got = io->read(buffer, 1, n, handle);
    bool same = got == n && std::memcmp(buffer, signature, n) == 0;
    // The seek back comes after the comparison, so a failed seek answers false even when the bytes
    // matched.
    if (io->seek(handle, start, 0) != 0) return false;
    return same;
}

}  // namespace

bool detectJPEG(const IOStream* io, void* handle) { return matchSignature(io, handle, "\xFF\xD8", 2); }

bool detectPNG(const IOStream* io, void* handle) {
    return matchSignature(io, handle, "\x89PNG\r\n\x1A\n", 8);
}

bool detectQOI(const IOStream* io, void* handle) { return matchSignature(io, handle, "qoif", 4); }
bool detectQOIX(const IOStream* io, void* handle) { return matchSignature(io, handle, "qoix", 4); }
bool detectDDS(const IOStream* io, void* handle) { return matchSignature(io, handle, "DDS ", 4); }

// TGA has no signature worth trusting; it is never identified.
bool detectTGA(const IOStream*, void*) { return false; }

bool detectGIF(const IOStream* io, void* handle) {
    // The first test seeks back, so the second reads the same six bytes again.
    return matchSignature(io, handle, "GIF87a", 6) || matchSignature(io, handle, "GIF89a", 6);
}

bool detectBMP(const IOStream* io, void* handle) {
    int64_t start = io->tell(handle);
    if (start < 0) return false;
    bool match = false;
    uint8_t b = 0, m = 0, size[4];
    // The chain stops at the first failed step. After the two bytes read, seeking 12 forward lands
    // on offset 14, where the four-byte header size is read.
    if (io->read(&b, 1, 1, handle) == 1 && b == 'B' && io->read(&m, 1, 1, handle) == 1 && m == 'M' &&
        io->seek(handle, 12, 1) == 0 && io->read(size, 1, 4, handle) == 4) {
        // Little-endian assembly; the top byte is widened to uint32_t first so that shifting it by
        // 24 stays unsigned.
        uint32_t headerSize = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
        match = headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                headerSize == 108 || headerSize == 124;
    }
    if (io->seek(handle, start, 0) != 0) return false;
    return match;
}

bool detectJXL(const IOStream* io, void* handle) { return matchSignature(io, handle, "\xFF\x0A", 2); }
bool detectSQZ(const IOStream* io, void* handle) { return matchSignature(io, handle, "\xA5", 1); }

// Rows must stay in ImageFormat order because the table is indexed by it. A null loader or saver
// means the format has none.
const ImageFormatPlugin g_plugins[10] = {
    {"JPEG", "jpg,jpeg,jif,jfif", "image/jpeg", loadJPEG, nullptr, detectJPEG},
    {"PNG", "png", "image/png", loadPNG, savePNG, detectPNG},
    {"QOI", "qoi", "image/qoi", loadQOI, nullptr, detectQOI},
    {"QOIX", "qoix", "image/qoix", loadQOIX, nullptr, detectQOIX},
    {"DDS", "dds", "image/vnd.ms-dds", nullptr, nullptr, detectDDS},
    {"TGA", "tga", "image/tga", nullptr, nullptr, detectTGA},
    {"GIF", "gif", "image/gif", nullptr, nullptr, detectGIF},
    {"BMP", "bmp,dib", "image/bmp", nullptr, nullptr, detectBMP},
    {"JPEG XL", "jxl", "image/jxl", nullptr, nullptr, detectJXL},
    {"SQZ", "sqz", "image/sqz", loadSQZ, nullptr, detectSQZ},
};

uint8_t* readWholeStream(Image* image, const IOStream* io, void* handle, int flags, bool refuseContradictoryFlags,
                         size_t* size) {
    // The length is found by seeking to the end and asking the position there.
    if (io->seek(handle, 0, 2) != 0) {
        image->fail(kErrIO);
        return nullptr;
    }
    // A negative tell ends the load as an I/O error. With the memory stream, a length above
    // 2147483646 also ends here.
    const int64_t length = io->tell(handle);
    if (length < 0 || io->seek(handle, 0, 0) != 0) {
        image->fail(kErrIO);
        return nullptr;
    }
    // An empty stream still gets one byte, so null can only mean a failed allocation.
    uint8_t* file = static_cast<uint8_t*>(std::malloc(length ? static_cast<size_t>(length) : 1));
    if (file == nullptr) {
        image->fail(kErrAllocation);
        return nullptr;
    }
    if (refuseContradictoryFlags && loadFlagsContradict(flags)) {
        std::free(file);
        image->fail(kErrInvalidFlags);
        return nullptr;
    }
    // A short read, from an error or a stream that changed length, frees the block and fails the
    // load.
    if (io->read(file, 1, static_cast<size_t>(length), handle) != static_cast<size_t>(length)) {
        std::free(file);
        image->fail(kErrIO);
        return nullptr;
    }
    *size = static_cast<size_t>(length);
    return file;
}

}  // namespace vimora
