// The table of image formats: one record a format with its loader, saver and
// signature test. The table is constant; the procedures are private to one
// call and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vimora/io.h"
#include "vimora/types.h"

namespace vimora {

struct Image;

// Fills the record or sets its error and type unknown. page and extra are
// not read by any loader.
using LoadProc = void (*)(Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);
using SaveProc = bool (*)(const Image* image, const IOStream* io, void* handle, int page, int flags,
                          void* extra);
// Answers whether the stream starts with the format's signature; leaves the
// stream where it found it.
using DetectProc = bool (*)(const IOStream* io, void* handle);

struct ImageFormatPlugin {
    const char* name;
    const char* extensions;  // comma-separated, no dots
    const char* mimeTypes;
    LoadProc loadProc;
    SaveProc saveProc;
    DetectProc detectProc;
};

// Indexed by ImageFormat.
extern const ImageFormatPlugin g_plugins[10];

bool detectJPEG(const IOStream* io, void* handle);
bool detectPNG(const IOStream* io, void* handle);
bool detectQOI(const IOStream* io, void* handle);
bool detectQOIX(const IOStream* io, void* handle);
bool detectDDS(const IOStream* io, void* handle);
bool detectTGA(const IOStream* io, void* handle);
bool detectGIF(const IOStream* io, void* handle);
bool detectBMP(const IOStream* io, void* handle);
bool detectJXL(const IOStream* io, void* handle);
bool detectSQZ(const IOStream* io, void* handle);

// For the loaders that decode from memory (QOI, QOIX, SQZ): rewinds the
// stream, allocates its size (at least one byte), refuses contradictory
// flags when asked to (after the allocation, as those loaders report it),
// and reads every byte. On failure sets the record's message and answers
// null; on success the caller frees the block.
uint8_t* readWholeStream(Image* image, const IOStream* io, void* handle, int flags, bool refuseContradictoryFlags,
                         size_t* size);

// Loaders and savers of the formats that have them.
void loadJPEG(Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);
void loadPNG(Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);
bool savePNG(const Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);
void loadQOI(Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);
void loadQOIX(Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);
void loadSQZ(Image* image, const IOStream* io, void* handle, int page, int flags, void* extra);

}  // namespace vimora
