// Stream callbacks through which the loaders read encoded files, and the
// memory stream behind them. A stream and its handle are private to one load;
// nothing here is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vimora {

// Five C-callable callbacks; the handle is the stream's own record.
struct IOStream {
    // Reads up to count elements of size bytes; answers the whole elements read.
    size_t (*read)(void* buffer, size_t size, size_t count, void* handle);
    // Writes count elements of size bytes; answers the elements written.
    size_t (*write)(const void* buffer, size_t size, size_t count, void* handle);
    // origin 0: from the start, 1: from the current position, 2: from the end.
    // Answers 0 on success, -1 on failure.
    int (*seek)(void* handle, int64_t offset, int origin);
    // Current position, -1 on failure.
    int64_t (*tell)(void* handle);
    // Non-zero at the end.
    int (*eof)(void* handle);
};

// Handle of a stream over bytes in memory.
struct MemoryStream {
    bool ownsData;  // free bytes when done
    bool readOnly;
    uint8_t* bytes;
    size_t size;      // valid bytes
    size_t cursor;    // current position
    size_t capacity;  // bytes reserved for writing
};

// The memory stream's callbacks (mread, mwrite, mseek, mtell, meof).
extern const IOStream memoryStreamCallbacks;

// A read-only memory stream over caller-owned bytes.
inline MemoryStream makeReadOnlyMemoryStream(const void* bytes, size_t length) {
    MemoryStream s;
    s.ownsData = false;
    s.readOnly = true;
    s.bytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(bytes));
    s.size = length;
    s.cursor = 0;
    s.capacity = 0;
    return s;
}

// An empty growable memory stream that owns what is written to it.
inline MemoryStream makeWritableMemoryStream() {
    MemoryStream s;
    s.ownsData = true;
    s.readOnly = false;
    s.bytes = nullptr;
    s.size = 0;
    s.cursor = 0;
    s.capacity = 0;
    return s;
}

// Frees the bytes of a stream that owns them.
void releaseMemoryStream(MemoryStream& stream);

}  // namespace vimora
