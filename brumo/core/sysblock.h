// Big blocks straight from the system.
//
// Pictures, maps and window buffers of an editor are megabytes each. Freed
// through malloc, such blocks may stay with the process (the allocator
// raises its mapping threshold after a large free and keeps later ones in
// its heaps), so an editor that closes would not give its memory back. A
// system block is an anonymous private mapping of its own: freeing it
// unmaps it and the memory returns to the system at once. A fresh block
// reads as zeros (the system hands out cleared pages), so callers that
// want a zeroed block need not clear it.
//
// Blocks of at least `kSystemBlockHugeBytes` are laid out on huge-page
// boundaries and marked for transparent huge pages where the system
// allows it: the first touch of a big buffer then costs one fault per
// 2 MB instead of one per 4 KB page.
//
// Failure is an answer, not an end: systemBlockAllocate returns null when
// the system refuses, and the caller refuses what it was asked to do.
//
// Threads: every function may be called from any thread at any time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brumo {

// Blocks from this size on take huge pages.
constexpr size_t kSystemBlockHugeBytes = size_t(2) << 20;

// A block of at least `bytes` bytes, aligned on 64 bytes and zero-filled;
// null when the system refuses it (or a test hook asks for a refusal).
// `mayUseHugePages` false keeps small pages: for a sparse cache, of which
// only some parts are ever touched, a huge page would make every touch cost
// 2 MB.
void* systemBlockAllocate(size_t bytes, bool mayUseHugePages = true) noexcept;

// Gives a block of systemBlockAllocate back to the system; null is skipped.
void systemBlockFree(void* block) noexcept;

// The size asked for when the block was made.
size_t systemBlockSize(const void* block) noexcept;

// Huge pages for the largest blocks: on by default.
void setSystemBlockHugePages(bool enabled) noexcept;

// Test hook: after `allocationsLeft` more successful allocations, every
// allocation fails until the hook is set again; -1 (the default) never
// fails. Counts only system blocks.
void failSystemBlocksAfter(int64_t allocationsLeft) noexcept;

// Bytes of system blocks alive in the process.
size_t systemBlockBytesInUse() noexcept;

}  // namespace brumo
