// Dirty-area lists: addRect keeps the list disjoint with the exact coverage
// (checked pixel by pixel against a reference bitmap over random streams),
// removeOverlappingAreas and tileAreas keep coverage, and the listed cases.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "brumo/gui/boxlist.h"

using namespace brumo;

namespace {

// Copies into std::vector so results compare with EXPECT_EQ and feed the coverage helpers.
std::vector<Box> toVector(const Vec<Box>& v) { return std::vector<Box>(v.begin(), v.end()); }

// Drains the list through pullAllRectangles into a temporary Vec and releases its storage;
// ListedCases expects the list to be empty afterwards.
std::vector<Box> pull(DirtyRectList& list) {
    Vec<Box> out;
    list.pullAllRectangles(out);
    std::vector<Box> r = toVector(out);
    out.freeStorage();
    return r;
}

// Side of the reference bitmap; randomBox places corners in -4..kGrid+4, so boxes can cross its
// edges and only the part inside is counted.
constexpr int kGrid = 48;

// Coverage count per pixel of a kGrid x kGrid area (boxes may reach outside).
std::vector<int> coverage(const std::vector<Box>& boxes) {
    std::vector<int> c(kGrid * kGrid, 0);
    for (const Box& b : boxes) {
        // Empty or inverted boxes cover no pixel.
        if (b.max.x <= b.min.x || b.max.y <= b.min.y) continue;
        for (int y = std::max(0, b.min.y); y < std::min(kGrid, b.max.y); ++y)
            for (int x = std::max(0, b.min.x); x < std::min(kGrid, b.max.x); ++x) ++c[y * kGrid + x];
    }
    return c;
}

// Fails when the result keeps a box without pixels, covers any pixel twice, or covers a different
// pixel set than the added boxes; ASSERT stops at the first bad pixel, indexed y*kGrid+x.
void expectDisjointCover(const std::vector<Box>& result, const std::vector<Box>& added) {
    for (const Box& b : result) EXPECT_TRUE(b.max.x > b.min.x && b.max.y > b.min.y) << "empty box kept";
    const std::vector<int> got = coverage(result), want = coverage(added);
    for (int i = 0; i < kGrid * kGrid; ++i) {
        ASSERT_LE(got[i], 1) << "overlap at pixel " << i;
        ASSERT_EQ(got[i] != 0, want[i] != 0) << "coverage differs at pixel " << i;
    }
}

Box randomBox(std::mt19937& rng) {
    // Four of the 24 lengths are 0 or less, so about 30% of boxes (1 - (20/24)^2) have no pixels
    // and the streams also exercise dropped boxes.
    std::uniform_int_distribution<int> pos(-4, kGrid + 4), len(-3, 20);
    const int x = pos(rng), y = pos(rng);
    return Box(x, y, x + len(rng), y + len(rng));
}

}  // namespace

TEST(DirtyRectList, ListedCases) {
    DirtyRectList list;
    list.addRect(Box(0, 0, 10, 10));
    list.addRect(Box(5, 5, 15, 15));
    // The second box is kept whole at the end; the first is cut into the band above y=5 and the
    // strip left of x=5 that the second does not cover.
    EXPECT_EQ(pull(list), (std::vector<Box>{Box(0, 0, 10, 5), Box(0, 5, 5, 10), Box(5, 5, 15, 15)}));

    list.addRect(Box(0, 0, 20, 20));
    list.addRect(Box(2, 2, 4, 4));  // inside: unchanged
    EXPECT_EQ(pull(list), (std::vector<Box>{Box(0, 0, 20, 20)}));

    list.addRect(Box(2, 2, 4, 4));
    list.addRect(Box(6, 6, 8, 8));
    list.addRect(Box(0, 0, 20, 20));  // covers both: they go, it is appended
    EXPECT_EQ(pull(list), (std::vector<Box>{Box(0, 0, 20, 20)}));
    EXPECT_EQ(list.length(), 0u);
}

TEST(DirtyRectList, BoxesWithoutPixelsAreDroppedWithoutTheMutex) {
    DirtyRectList list;
    // Another thread holds the list: adding a box without pixels must not wait.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        list.mutex().lock();
        held = true;
        while (!release) std::this_thread::yield();
        list.mutex().unlock();
    });
    while (!held) std::this_thread::yield();
    // Zero width: min.x equals max.x.
    list.addRect(Box(3, 3, 3, 10));
    list.addRect(Box(3, 3, 10, 3));
    list.addRect(Box(10, 10, 3, 3));  // inverted
    release = true;
    holder.join();
    EXPECT_EQ(list.length(), 0u);
}

TEST(DirtyRectList, RandomStreamsStayDisjointWithExactCoverage) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        DirtyRectList list;
        std::vector<Box> added;
        // Between 1 and 12 boxes per round.
        const int n = 1 + int(rng() % 12);
        for (int i = 0; i < n; ++i) {
            added.push_back(randomBox(rng));
            list.addRect(added.back());
        }
        const std::vector<Box> result = pull(list);
        expectDisjointCover(result, added);
        // The newest box with pixels ends the list whole, unless a box
        // already there held it.
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            // Boxes without pixels are skipped; the check applies to the newest box that has some.
            if (it->max.x > it->min.x && it->max.y > it->min.y) {
                bool held = false;
                // contains covers the case where an earlier box already held the new one and
                // addRect left the list as it was, as in ListedCases.
                for (const Box& b : result) held |= b.contains(*it);
                EXPECT_TRUE(result.back() == *it || held);
                break;
            }
        }
    }
}

TEST(RemoveOverlappingAreas, ListedCasesAndRandomCoverage) {
    Vec<Box> boxes, filtered;
    boxes.append(Box(1, 1, 9, 9));
    // A duplicate, an empty box and an inverted box must reduce to a single copy of Box(1,1,9,9).
    boxes.append(Box(1, 1, 9, 9));
    boxes.append(Box(5, 5, 5, 9));   // empty
    boxes.append(Box(9, 9, 2, 2));   // inverted
    removeOverlappingAreas(boxes, filtered);
    EXPECT_EQ(toVector(filtered), (std::vector<Box>{Box(1, 1, 9, 9)}));

    // filtered is appended to, not cleared.
    boxes.clear();
    boxes.append(Box(20, 20, 21, 21));
    removeOverlappingAreas(boxes, filtered);
    // The one box from before plus the new disjoint box.
    EXPECT_EQ(filtered.length(), 2u);

    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        boxes.clear();
        filtered.clear();
        std::vector<Box> input;
        // Between 0 and 13 boxes, so an empty input is also tried.
        const int n = int(rng() % 14);
        for (int i = 0; i < n; ++i) {
            input.push_back(randomBox(rng));
            boxes.append(input.back());
        }
        removeOverlappingAreas(boxes, filtered);
        expectDisjointCover(toVector(filtered), input);
        // The work list keeps the same coverage.
        const std::vector<int> work = coverage(toVector(boxes)), want = coverage(input);
        for (int i = 0; i < kGrid * kGrid; ++i) ASSERT_EQ(work[i] != 0, want[i] != 0);
    }
    boxes.freeStorage();
    filtered.freeStorage();
}

TEST(TileAreas, AnchoredAtEachAreaAndCutToIt) {
    Vec<Box> tiles;
    const Box areas[] = {Box(10, 20, 140, 84), Box(0, 0, 0, 5), Box(5, 5, 3, 9), Box(0, 100, 64, 229)};
    // Tiles of 64x64 start at each area's min corner and are cut at its max: 10..140 gives 10-74,
    // 74-138 and 138-140; the empty and inverted areas give none; 100..229 gives 100-164, 164-228
    // and 228-229.
    tileAreas(areas, 4, 64, 64, tiles);
    EXPECT_EQ(toVector(tiles), (std::vector<Box>{Box(10, 20, 74, 84), Box(74, 20, 138, 84), Box(138, 20, 140, 84),
                                                 Box(0, 100, 64, 164), Box(0, 164, 64, 228), Box(0, 228, 64, 229)}));
    tiles.freeStorage();
}
