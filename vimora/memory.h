// The image library's memory: every pixel block and every decoder buffer.
//
// Decoded pictures and the decoders' buffers are megabytes each. Taken from
// malloc on a worker thread, such blocks would stay with that thread's heap
// after they are freed (the C allocator raises its mapping threshold after
// the first large free and keeps later blocks in its heaps), and a program
// that decodes its pictures, uses them and lets them go would keep their
// memory. Here a block of `kMemoryMappedBytes` or more is an anonymous
// mapping of its own, given back to the system when it is freed; a smaller
// one comes from malloc. Blocks of `kMemoryHugeBytes` or more start on a
// huge-page boundary and are marked for transparent huge pages, so that
// writing a fresh picture costs one fault per 2 MB instead of one per 4 KB.
//
// The rule: a block of allocateMemory or reallocateMemory is freed with
// freeMemory and with nothing else, and only such blocks are. `Image`'s
// `allocation` is always such a block.
//
// Under AddressSanitizer every block comes from malloc, so that overruns of
// big blocks are caught too.
//
// Failure is an answer: null when the memory cannot be had; nothing ends
// the process. No state, no lock: any thread, any time.
#pragma once

#include <cstddef>

namespace vimora {

// Blocks from this size on are mappings of their own.
inline constexpr size_t kMemoryMappedBytes = size_t(128) << 10;
// Mapped blocks from this size on take huge pages.
inline constexpr size_t kMemoryHugeBytes = size_t(2) << 20;

// At least `bytes` bytes (0 counts as 1), aligned on 16 bytes, content
// undefined; null when refused.
void* allocateMemory(size_t bytes) noexcept;

// The block grown or shrunk to `bytes` bytes, its content kept up to the
// smaller size; null block allocates. Null when refused, and the block is
// then left as it was.
void* reallocateMemory(void* block, size_t bytes) noexcept;

// Frees a block of allocateMemory or reallocateMemory; null is skipped.
void freeMemory(void* block) noexcept;

}  // namespace vimora
