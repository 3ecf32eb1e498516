// Pins the B-tree's node layout through splits, lookups and in-order walks
// against std::map, and the stable sort's minrun, stability and scratch
// reuse against std::stable_sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "brumo/core/btree.h"
#include "brumo/core/timsort.h"

using namespace brumo;

namespace {

// Strict less-than on ints. The tree and its key checks rely on it to order keys.
struct IntLess {
    bool operator()(int a, int b) const { return a < b; }
};
using Tree = BTree<int, int, IntLess>;

// Checks key counts, order, parent links and equal leaf depth; returns the
// depth of the leaves under n.
int checkNode(const Tree::Node* n, const Tree::Node* parent, bool isRoot, int& pairs) {
    // The bounds below assume at most 31 keys per node and at least 15 in every node but the root.
    // A child's keys must lie strictly between the separators at i-1 and i. Leaves return 0 and an
    // internal node returns one more than its children, so a differing depth shows that leaves sit
    // at unequal levels.
    EXPECT_EQ(n->parent, parent);
    if (!isRoot) {
        EXPECT_GE(n->numKeys, 15);
    }
    EXPECT_LE(n->numKeys, 31);
    for (int i = 1; i < n->numKeys; ++i) EXPECT_LT(n->kv[i - 1].key, n->kv[i].key);
    pairs += n->numKeys;
    if (n->isLeaf) return 0;
    int depth = -1;
    for (int i = 0; i <= n->numKeys; ++i) {
        const Tree::Node* c = n->children[i];
        if (i > 0) {
            EXPECT_LT(n->kv[i - 1].key, c->kv[0].key);
        }
        if (i < n->numKeys) {
            EXPECT_LT(c->kv[c->numKeys - 1].key, n->kv[i].key);
        }
        const int d = checkNode(c, n, false, pairs);
        if (depth >= 0) {
            EXPECT_EQ(d, depth);
        }
        depth = d;
    }
    return depth + 1;
}

}  // namespace

// The keys 0, 10, …, 300 exactly fill the root leaf. On the 32nd insert, index 15 (150) moves up.
// 0..140 stays left (15 keys), while 160..300 goes right together with 1000 (16 keys).
TEST(BTree, RootLeafFillsThenSplitsAtTheMiddleKey) {
    Tree t;
    for (int k = 0; k < 31; ++k) EXPECT_TRUE(t.insert(k * 10, k));
    ASSERT_TRUE(t.root->isLeaf);
    EXPECT_EQ(t.root->numKeys, 31);
    EXPECT_TRUE(t.insert(1000, 31));  // 32nd: split first, then insert
    ASSERT_FALSE(t.root->isLeaf);
    ASSERT_EQ(t.root->numKeys, 1);
    EXPECT_EQ(t.root->kv[0].key, 150);  // the old 16th key
    EXPECT_EQ(t.root->children[0]->numKeys, 15);
    EXPECT_EQ(t.root->children[1]->numKeys, 16);  // 15 + the new key
    EXPECT_EQ(t.count, 32u);
}

// A duplicate insert returns false and leaves both the stored value (150 * 2 = 300) and count
// untouched. find returns the pair itself, so a write through it sticks.
TEST(BTree, DuplicateKeepsTheFirstValueAndMissesReturnNull) {
    Tree t;
    EXPECT_EQ(t.find(5), nullptr);  // empty tree
    for (int k = 100; k < 200; ++k) t.insert(k, k * 2);
    EXPECT_FALSE(t.insert(150, -1));
    EXPECT_EQ(t.find(150)->value, 300);
    EXPECT_EQ(t.count, 100u);
    EXPECT_EQ(t.find(3), nullptr);    // below every key: down the first children
    EXPECT_EQ(t.find(500), nullptr);  // above every key
    t.find(120)->value = 7;           // update through the pair
    EXPECT_EQ(t.find(120)->value, 7);
}

// The sizes straddle the 31/32 split and reach deep trees. insert must report true exactly when
// std::map inserted, and forEach must walk in ascending key order.
TEST(BTree, RandomInsertionsAgreeWithAnOrderedMap) {
    std::mt19937 rng(42);
    for (int n : {1, 31, 32, 500, 20000}) {
        Tree t;
        std::map<int, int> ref;
        for (int i = 0; i < n; ++i) {
            const int k = int(rng() % 50000);
            EXPECT_EQ(t.insert(k, i), ref.emplace(k, i).second);
        }
        int pairs = 0;
        checkNode(t.root, nullptr, true, pairs);
        EXPECT_EQ(size_t(pairs), ref.size());
        EXPECT_EQ(t.count, ref.size());
        std::vector<std::pair<const int, int>> walked;
        t.forEach([&](int k, int v) { walked.emplace_back(k, v); });
        EXPECT_TRUE(std::equal(walked.begin(), walked.end(), ref.begin(), ref.end()));
        for (int probe = 0; probe < 2000; ++probe) {
            const int k = int(rng() % 50000);
            auto* kv = t.find(k);
            auto it = ref.find(k);
            ASSERT_EQ(kv != nullptr, it != ref.end());
            if (kv) {
                EXPECT_EQ(kv->value, it->second);
            }
        }
    }
}

// The expected values follow the rule of shifting n right until it is below 64, adding one if any
// bit shifted out was set. For example, 1000 gives 62 with bits left over, hence 63, and 100 gives
// exactly 50.
TEST(TimSort, MinRun) {
    const std::pair<size_t, size_t> cases[] = {{64, 32}, {65, 33}, {100, 50}, {1000, 63}, {10000, 40}};
    for (auto [n, minrun] : cases) EXPECT_EQ(timSortMinRun(n), minrun) << n;
}

namespace {
// seq records the original position, so equal keys can be checked for stable order.
struct Item {
    int key;
    int seq;
};
// A three-way comparator returning -1, 0 or 1, the form timSort takes.
int byKey(const Item& a, const Item& b) { return a.key < b.key ? -1 : a.key > b.key ? 1 : 0; }
}  // namespace

// Sizes sit around the 64 boundary. Shape 4 checks that ties inside a falling run keep their input
// order. One scratch Vec is shared by every sort.
TEST(TimSort, StableOnEveryShapeAndSize) {
    std::mt19937 rng(7);
    Vec<Item> scratch;
    for (size_t n : {0u, 1u, 2u, 3u, 10u, 63u, 64u, 65u, 100u, 1000u, 10000u}) {
        for (int shape = 0; shape < 6; ++shape) {
            std::vector<Item> a(n);
            for (size_t i = 0; i < n; ++i) {
                int k;
                switch (shape) {
                    case 0: k = int(i); break;                       // ascending
                    case 1: k = int(n - i); break;                   // strictly descending
                    case 2: k = int(rng() % 1000000); break;         // random
                    case 3: k = int(rng() % 4); break;               // many equal
                    case 4: k = int((n - i) / 3); break;             // non-increasing with ties
                    default: k = int(i % 7 == 0 ? n - i : i); break;  // mixed runs
                }
                a[i] = Item{k, int(i)};
            }
            std::vector<Item> expected = a;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Item& x, const Item& y) { return x.key < y.key; });
            timSort(a.data(), a.size(), scratch, byKey);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(a[i].key, expected[i].key) << "n=" << n << " shape=" << shape << " i=" << i;
                ASSERT_EQ(a[i].seq, expected[i].seq) << "n=" << n << " shape=" << shape << " i=" << i;
            }
        }
    }
}

// The second sort, of the same size, must reuse the first sort's scratch with no reallocation.
TEST(TimSort, ScratchIsKeptAndReused) {
    std::mt19937 rng(3);
    std::vector<Item> a(5000);
    Vec<Item> scratch;
    for (auto& it : a) it = Item{int(rng()), 0};
    timSort(a.data(), a.size(), scratch, byKey);
    const Item* storage = scratch.ptr();
    const size_t capacity = scratch.capacity();
    EXPECT_GT(capacity, 0u);
    EXPECT_LE(capacity, a.size() / 2 + 1);  // a merge needs at most the smaller run
    for (auto& it : a) it = Item{int(rng()), 0};
    timSort(a.data(), a.size(), scratch, byKey);
    EXPECT_EQ(scratch.ptr(), storage);
    EXPECT_EQ(scratch.capacity(), capacity);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](const Item& x, const Item& y) { return x.key < y.key; }));
}

// The random comparator allows no sorted result, so only the multiset of values is checked. Any
// out-of-bounds access is left to the sanitizers.
TEST(TimSort, InconsistentComparisonStaysInsideTheArray) {
    std::mt19937 rng(11);
    std::vector<int> a(3000);
    for (auto& v : a) v = int(rng() % 100);
    std::vector<int> sortedCopy = a;
    Vec<int> scratch;
    timSort(a.data(), a.size(), scratch, [&](int, int) { return int(rng() % 3) - 1; });
    std::sort(a.begin(), a.end());
    std::sort(sortedCopy.begin(), sortedCopy.end());
    EXPECT_EQ(a, sortedCopy);  // a permutation of the input, nothing lost
}
