// The image record and its one entry point on the plug-in's roads:
// Image::loadFromMemory decodes an encoded picture held in memory into pixels
// of the pixel type and layout the caller asks for.
//
// The library starts no thread, takes no lock and keeps no state between
// calls; two threads may load into two records at once. Its pixel blocks and
// decoder buffers come from vimora/memory.h (big ones are mappings of their
// own, so that freeing them gives the memory back); it never throws and
// never ends the process on bad input: a failed load leaves one constant
// message in `error` and the type `unknown`. The record has no destructor:
// whoever holds a non-null `allocation` either hands it over or frees it
// with freeMemory() (never with free()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vimora/io.h"
#include "vimora/types.h"

namespace vimora {

// Messages left in Image::error (constant strings; compare by content).
inline constexpr const char kErrUninitialized[] = "Uninitialized image";
inline constexpr const char kErrNoType[] = "Image has no type";
inline constexpr const char kErrUnidentified[] = "Unidentified image format";
inline constexpr const char kErrFormatNotBuilt[] = "Cannot decode this image format in this build";
inline constexpr const char kErrInvalidFlags[] = "Invalid image decoding flags";
inline constexpr const char kErrIO[] = "I/O failure while decoding image";
inline constexpr const char kErrAllocation[] = "Allocation failure while decoding image";
inline constexpr const char kErrDecodingFailed[] = "Image decoding failed";
inline constexpr const char kErrComponentCount[] = "Invalid number of component for image";
inline constexpr const char kErrSizeLimits[] = "Can't have an image that exceeds Vimora size limitations";
inline constexpr const char kErrOutOfMemory[] = "Out of memory";
inline constexpr const char kErrUnsupportedConversion[] = "Unsupported image pixel type conversion";

struct Image {
    int type = unknown;             // PixelType of the stored pixels
    uint16_t layoutConstraints = 0; // constraints the storage is known to meet
    uint8_t* data = nullptr;        // first pixel of the first row of the first layer
    uint8_t* allocation = nullptr;  // block holding all pixels, released with freeMemory()
    int width = 0;                  // 0 to 2^24
    int height = 0;                 // 0 to 2^24
    int layerCount = 0;
    int pitch = 0;        // bytes from one row to the next; negative when bottom-up
    int layerOffset = 0;  // bytes from one layer to the next; 0 for one layer
    const char* error = kErrUninitialized;
    float pixelAspectRatio = -1.0f;  // horizontal / vertical density; -1 when unknown
    float dpi = -1.0f;               // vertical density in dots per inch; -1 when unknown

    // Frees what the record holds, decodes the bytes (only read, never kept)
    // with the load flags, and answers whether `error` is null afterwards.
    bool loadFromMemory(const void* bytes, size_t length, int flags);

    // Converts the record in place to the target type, stored to meet the
    // constraints. On failure sets `error` and type unknown.
    bool convertTo(PixelType target, uint16_t constraints);

    // The constraints the current storage meets.
    uint16_t getAdHocLayoutConstraints() const;

    bool isValid() const { return error == nullptr; }

    // The format of the stream's first bytes; the position is unchanged.
    static ImageFormat identifyFormatFromStream(const IOStream* io, void* handle);

    // Sets the message and marks the record as holding no valid image.
    void fail(const char* message) {
        error = message;
        type = unknown;
    }
};

// True when storage meeting `have` meets everything `want` asks.
bool layoutConstraintsMet(uint16_t have, uint16_t want);

}  // namespace vimora
