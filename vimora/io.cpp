/*
 * Implements the stream callbacks over a byte buffer in memory, all working on one cursor. Reads
 * copy whole elements from the cursor. Writes grow the buffer with realloc and copy at the cursor.
 * Seek, tell and the end test compare the cursor with size. The five functions form one constant
 * callback table. Releasing a stream frees its bytes only when it owns them.
 */
#include "vimora/io.h"

#include <cstdlib>
#include <cstring>

namespace vimora {

namespace {

size_t mread(void* buffer, size_t size, size_t count, void* handle) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    if (size == 0 || count == 0) return 0;
    // remaining is 0 when the cursor is at or past size, so such a read answers 0.
    size_t remaining = s->cursor < s->size ? s->size - s->cursor : 0;
    // Compare in elements so that size * count cannot overflow.
    if (count > remaining / size) count = remaining / size;
    size_t bytes = size * count;
    if (bytes) std::memcpy(buffer, s->bytes + s->cursor, bytes);
    s->cursor += bytes;
    // Only whole elements count. E.g. size 4, count 3 with 10 bytes left: 2 elements (8 bytes) are
    // copied and the last 2 bytes stay unread.
    return count;
}

size_t mwrite(const void* buffer, size_t size, size_t count, void* handle) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    if (size == 0 || count == 0) return 0;
    // A write whose end would pass SIZE_MAX writes nothing and answers 0.
    if (count > (SIZE_MAX - s->cursor) / size) return 0;
    size_t bytes = size * count;
    size_t end = s->cursor + bytes;
    if (end > s->capacity) {
        // Doubling plus one lets capacity 0 grow at all. The result is raised to end when that is
        // larger; e.g. capacity 0 and a 10-byte write gives 1, then 10.
        size_t grown = s->capacity <= (SIZE_MAX - 1) / 2 ? 2 * s->capacity + 1 : SIZE_MAX;
        if (grown < end) grown = end;
        uint8_t* moved = static_cast<uint8_t*>(std::realloc(s->bytes, grown));
        if (!moved) return 0;  // keep the old buffer, write nothing
        s->bytes = moved;
        s->capacity = grown;
    }
    std::memcpy(s->bytes + s->cursor, buffer, bytes);
    s->cursor = end;
    return count;
}

int mseek(void* handle, int64_t offset, int origin) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    // Any origin other than 1 or 2 counts from the start.
    int64_t base = origin == 2 ? static_cast<int64_t>(s->size) : origin == 1 ? static_cast<int64_t>(s->cursor) : 0;
    // Overflow-safe: positions are never above 2^63 - 1 here.
    if ((offset > 0 && base > INT64_MAX - offset)) return -1;
    int64_t position = base + offset;
    // The cursor may land exactly on size, the end, but never past it.
    if (position < 0 || static_cast<uint64_t>(position) > s->size) return -1;
    s->cursor = static_cast<size_t>(position);
    return 0;
}

int64_t mtell(void* handle) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    // A cursor above 2147483646 is reported as failure rather than as a position.
    if (s->cursor > 2147483646u) return -1;
    return static_cast<int64_t>(s->cursor);
}

int meof(void* handle) {
    MemoryStream* s = static_cast<MemoryStream*>(handle);
    return s->cursor >= s->size ? 1 : 0;
}

}  // namespace

const IOStream memoryStreamCallbacks = {mread, mwrite, mseek, mtell, meof};

void releaseMemoryStream(MemoryStream& stream) {
    if (stream.ownsData) std::free(stream.bytes);
    stream.bytes = nullptr;
    stream.size = stream.cursor = stream.capacity = 0;
}

}  // namespace vimora
