// Timed MIDI messages and the queue that hands them out in time order.
//
// MidiQueue is a binary min-heap ordered by frame offset, then by insertion
// order, so messages at the same frame leave first in, first out. It takes
// no lock: the client uses its two queues on the host's audio thread only.
// The heap storage is reused across resets and grows only when more messages
// are pending than ever before.
#pragma once

#include <cstdint>

#include "brumo/core/vec.h"

namespace brumo {

// One three-byte MIDI message. offset is the frame at which it takes effect:
// relative to the start of the host buffer outside a queue, relative to the
// queue's last reset inside one.
struct MidiMessage {
    int32_t offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;  // 0 for two-byte messages
};

class MidiQueue {
public:
    struct Element {
        MidiMessage message;
        uint32_t order;  // insertion number since the last reset
    };

    // Empties the queue: framesElapsed and the insertion counter go back to
    // 0 and the heap holds only its dummy element. Storage already present
    // is kept; a queue without storage gets room for 3 elements.
    void reset();

    // Adds a message; its offset must already be on the queue's time line
    // (the caller adds framesElapsed).
    void insertElement(MidiMessage message);

    bool empty() const { return heap.length() <= 1; }
    int64_t size() const { return heap.length() > 0 ? static_cast<int64_t>(heap.length()) - 1 : 0; }

    // First element (smallest offset, then oldest). Only when !empty().
    const Element& minElement() const { return heap[1]; }

    // Removes the first element. Only when !empty().
    void popMinElement();

    // Moves every message due before framesElapsed + frames into out, with
    // offsets relative to framesElapsed plus shift, then advances
    // framesElapsed by frames. out grows only when it holds more than ever
    // before.
    void moveDueMessages(int32_t frames, Vec<MidiMessage>& out, int32_t shift = 0);

    int32_t framesElapsed = 0;
    // Order number of the next insertion; wraps (unsigned) after 2^32.
    uint32_t insertionCounter = 0;
    // Index 0 holds a zeroed dummy that is never compared.
    Vec<Element> heap;

private:
    static bool comesBefore(const Element& a, const Element& b) {
        if (a.message.offset != b.message.offset) return a.message.offset < b.message.offset;
        // Serial-number comparison: stays right when the counter wraps, as
        // long as fewer than 2^31 messages are pending.
        return static_cast<int32_t>(a.order - b.order) < 0;
    }
};

}  // namespace brumo
