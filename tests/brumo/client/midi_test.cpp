// Pins MidiQueue's order (time, then first in first out) against a stable
// sort of the same messages, and its reset and reuse of storage.
#include "brumo/client/midi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace brumo;

namespace {

// Pops until the queue is empty, so the returned vector lists every queued message in the order
// the queue releases them, and the queue is left empty.
std::vector<MidiMessage> drain(MidiQueue& q) {
    std::vector<MidiMessage> out;
    while (!q.empty()) {
        out.push_back(q.minElement().message);
        q.popMinElement();
    }
    return out;
}

}  // namespace

// Data1 carries the insertion index. The two messages at offset 3 (indices 1 and 3) come out
// first, in insertion order, then the two at offset 5 (indices 0 and 2), giving 1, 3, 0, 2.
TEST(MidiQueue, EqualOffsetsLeaveFirstInFirstOut) {
    MidiQueue q;
    q.reset();
    const int offsets[] = {5, 3, 5, 3};
    for (int i = 0; i < 4; ++i) q.insertElement({offsets[i], 0x90, uint8_t(i), 0});
    std::vector<int> order;
    for (const MidiMessage& m : drain(q)) order.push_back(m.data1);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
}

TEST(MidiQueue, MatchesAStableSortOfRandomTraffic) {
    // Interleaved inserts and pops, negative offsets included.
    std::mt19937 rng(1234);
    MidiQueue q;
    q.reset();
    // std::min_element on (offset, serial) pairs compares the offset first and then the serial, so
    // the reference's minimum is always the front of a stable sort by offset.
    std::vector<std::pair<int, int>> reference;  // (offset, serial)
    int serial = 0;
    for (int step = 0; step < 5000; ++step) {
        // About two steps in three insert. A pop is only tried when the reference holds something,
        // so the queue is never popped while empty.
        if (rng() % 3 != 0 || reference.empty()) {
            // Offsets fall in [-8, 55], so negative offsets are exercised too.
            const int offset = int(rng() % 64) - 8;
            // The serial is split into two 7-bit data bytes. Fewer than 5000 serials fit well
            // within the 14 bits, so every message is identified uniquely.
            q.insertElement({offset, 0x90, uint8_t(serial & 0x7f), uint8_t((serial >> 7) & 0x7f)});
            reference.push_back({offset, serial++});
        } else {
            auto it = std::min_element(reference.begin(), reference.end());
            ASSERT_FALSE(q.empty());
            const MidiMessage m = q.minElement().message;
            EXPECT_EQ(m.offset, it->first);
            EXPECT_EQ(m.data1 | (m.data2 << 7), it->second & 0x3fff);
            q.popMinElement();
            reference.erase(it);
        }
        // The sizes must agree after every step, insert or pop, not just at the end.
        ASSERT_EQ(q.size(), int64_t(reference.size()));
    }
}

TEST(MidiQueue, ResetEmptiesAndKeepsStorage) {
    MidiQueue q;
    q.reset();
    EXPECT_TRUE(q.empty());
    // Even an empty queue has a heap length of 1 and a capacity of 3 right after reset.
    EXPECT_EQ(q.heap.length(), 1u);
    EXPECT_EQ(q.heap.capacity(), 3u);
    q.insertElement({1, 0x90, 1, 1});
    q.popMinElement();
    EXPECT_TRUE(q.empty());

    for (int i = 0; i < 40; ++i) q.insertElement({i, 0x90, 1, 1});
    q.framesElapsed = 512;
    const MidiQueue::Element* storage = q.heap.ptr();
    q.reset();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.framesElapsed, 0);
    EXPECT_EQ(q.insertionCounter, 0u);
    EXPECT_EQ(q.heap.ptr(), storage);
    EXPECT_EQ(q.heap[0].message.offset, 0);
}

// With framesElapsed at 512 and a 512-frame chunk, a message at 522 is due and leaves with offset
// 10 relative to the chunk start. The one at 1024 waits, and framesElapsed advances by the chunk
// length to 1024.
TEST(MidiQueue, DueMessagesLeaveRelativeToTheChunk) {
    MidiQueue q;
    q.reset();
    q.framesElapsed = 512;
    q.insertElement({512 + 10, 0x90, 60, 1});
    q.insertElement({1024, 0x90, 61, 1});  // first frame of the next chunk
    Vec<MidiMessage> out;
    q.moveDueMessages(512, out);
    ASSERT_EQ(out.length(), 1u);
    EXPECT_EQ(out[0].offset, 10);
    EXPECT_EQ(q.framesElapsed, 1024);
    q.moveDueMessages(1, out);
    ASSERT_EQ(out.length(), 2u);
    EXPECT_EQ(out[1].offset, 0);
}

TEST(MidiQueue, OrderSurvivesTheInsertionCounterWrapping) {
    MidiQueue q;
    q.reset();
    // Starting two below 2^32 makes the four inserts wrap the counter. Equal offsets must still
    // leave in insertion order 0, 1, 2, 3.
    q.insertionCounter = 0xFFFFFFFEu;
    for (int i = 0; i < 4; ++i) q.insertElement({7, 0x90, uint8_t(i), 0});
    std::vector<int> order;
    for (const MidiMessage& m : drain(q)) order.push_back(m.data1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}
