// Per-channel scratch buffers of a binding: the copies of the host's input
// blocks and the outputs the client writes before they go back to the host.
//
// Both bindings keep them as a `Vec<ScratchBuffer>`, one per channel, grown
// (never shrunk) to the block length the host announces and freed with the
// instance. Threads: the owner's, one at a time.
#pragma once

#include <cstddef>

#include "brumo/core/nogc.h"
#include "brumo/core/vec.h"

namespace brumo {

// `capacity` floats at `data` (16-byte aligned), null and 0 until grown.
struct ScratchBuffer {
    float* data;
    size_t capacity;
};

// Gives the buffer room for exactly `frames` floats when it has less; what it
// held is kept. Running out of memory ends the process.
inline void growScratch(ScratchBuffer& b, size_t frames) {
    if (b.capacity >= frames) return;
    b.data = static_cast<float*>(alignedReallocImpl(b.data, frames * sizeof(float), 16));
    b.capacity = frames;
}

// Frees every buffer and the array.
inline void freeScratch(Vec<ScratchBuffer>& buffers) {
    for (ScratchBuffer& b : buffers) alignedBlockFree(b.data, 16);
    buffers.freeStorage();
}

}  // namespace brumo
