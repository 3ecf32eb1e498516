/*
 * Implements the queue as a 1-based binary min-heap in heap, with slot 0 a dummy so that the
 * parent of i is i / 2 and its children are 2i and 2i + 1. insertElement sifts a new element up.
 * popMinElement moves the last element to the root and sifts it down. moveDueMessages drains the
 * root while it falls before the window's end, rebasing each offset as it goes.
 */
#include "brumo/client/midi.h"

#include <utility>

namespace brumo {

void MidiQueue::reset() {
    framesElapsed = 0;
    insertionCounter = 0;
    if (heap.capacity() == 0) {
        heap.append(Element{});  // first append makes room for 3
    } else {
        // Storage is kept, so pending elements are dropped without freeing memory.
        heap.setLength(1);
        heap[0] = Element{};
    }
}

void MidiQueue::insertElement(MidiMessage message) {
    if (heap.length() == 0) heap.append(Element{});  // the dummy, if reset() never ran
    heap.append(Element{message, insertionCounter++});
    size_t i = heap.length() - 1;
    // Sifting stops at the root, index 1; for example a new element at 5 compares with 2, then
    // with 1.
    while (i >= 2) {
        const size_t parent = i / 2;
        if (!comesBefore(heap[i], heap[parent])) break;
        std::swap(heap[i], heap[parent]);
        i = parent;
    }
}

void MidiQueue::popMinElement() {
    if (heap.length() <= 1) return;
    // The last element fills the root and is then pushed down past any smaller child; with only
    // the root left, last is 1 and the loop ends at once.
    heap[1] = heap[heap.length() - 1];
    heap.removeLast();
    const size_t last = heap.length() - 1;
    size_t i = 1;
    for (;;) {
        size_t smallest = i;
        const size_t left = 2 * i;
        const size_t right = left + 1;
        if (left <= last && comesBefore(heap[left], heap[smallest])) smallest = left;
        if (right <= last && comesBefore(heap[right], heap[smallest])) smallest = right;
        if (smallest == i) break;
        std::swap(heap[i], heap[smallest]);
        i = smallest;
    }
}

void MidiQueue::moveDueMessages(int32_t frames, Vec<MidiMessage>& out, int32_t shift) {
    // 64-bit end so that a queue near the top of the 32-bit frame range
    // cannot overflow.
    const int64_t end = static_cast<int64_t>(framesElapsed) + frames;
    while (!empty() && heap[1].message.offset < end) {
        MidiMessage m = heap[1].message;
        // For example, with framesElapsed 1000, a message at 1030 and shift 64, the message leaves
        // with offset 94.
        m.offset = static_cast<int32_t>(static_cast<int64_t>(m.offset) - framesElapsed + shift);
        out.append(m);
        popMinElement();
    }
    // Adding as unsigned wraps instead of overflowing a signed int.
    framesElapsed =
        static_cast<int32_t>(static_cast<uint32_t>(framesElapsed) + static_cast<uint32_t>(frames));
}

}  // namespace brumo
