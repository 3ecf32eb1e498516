// Ordered map without duplicate keys: a B-tree of minimum degree 16.
//
// `BTree<K, V, Less>` keeps key-value pairs in nodes of 31 pairs (32
// children), every node but the root holding 15 to 31 keys and all leaves
// at the same depth; keys inside a node are scanned linearly. Insertion
// splits full nodes on the way down, so it never walks back up. There is no
// removal: the only user (the font's glyph cache) only grows, and frees its
// values by walking the pairs in key order before the tree goes.
//
// K and V are copied by value (trivially copyable). `Less` is a function
// object giving a strict weak order on keys; two keys are equal when neither
// is less than the other. Nodes come one at a time from malloc; running out
// of memory ends the process.
//
// Threads: no lock; the owner serialises every call (the font's mutex).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "brumo/core/nogc.h"

namespace brumo {

template <class K, class V, class Less>
class BTree {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "BTree copies keys and values by value");

public:
    static constexpr int minDegree = 16;
    static constexpr int maxKeys = 2 * minDegree - 1;  // 31

    struct KeyValue {
        K key;
        V value;
    };

    struct Node {
        bool isLeaf;
        int32_t numKeys;
        KeyValue kv[maxKeys];
        Node* parent;
        Node* children[maxKeys + 1];

        // Frees this node and every node below it; values are not touched.
        void reclaimMemory() noexcept {
            if (!isLeaf)
                for (int32_t i = 0; i <= numKeys; ++i) children[i]->reclaimMemory();
            free(this);
        }
    };

    BTree() noexcept = default;
    BTree(const BTree&) = delete;
    BTree& operator=(const BTree&) = delete;
    ~BTree() { clear(); }

    // Releases every node (values untouched); the tree is empty afterwards.
    void clear() noexcept {
        if (root != nullptr) root->reclaimMemory();
        root = nullptr;
        count = 0;
    }

    // Adds the pair; false (nothing changed, the stored value stays) when the
    // key is already present.
    bool insert(const K& key, const V& value) noexcept {
        if (root == nullptr) root = newNode(true, nullptr);
        if (findKeyValue(root, key) != nullptr) return false;
        if (root->numKeys == maxKeys) {
            Node* oldRoot = root;
            Node* r = newNode(false, nullptr);
            r->children[0] = oldRoot;
            oldRoot->parent = r;
            root = r;
            splitChild(r, 0, oldRoot);
        }
        insertNonFull(root, key, value);
        ++count;
        return true;
    }

    // Lookup starting at `node` (the root for the whole tree): the stored
    // pair, through which the caller may update the value, or null.
    KeyValue* findKeyValue(Node* node, const K& key) const noexcept {
        while (node != nullptr) {
            int32_t i = 0;
            while (i < node->numKeys && less(node->kv[i].key, key)) ++i;
            if (i < node->numKeys && !less(key, node->kv[i].key)) return &node->kv[i];
            if (node->isLeaf) return nullptr;
            node = node->children[i];
        }
        return nullptr;
    }

    KeyValue* find(const K& key) const noexcept { return findKeyValue(root, key); }

    // Calls f(key, value) for every pair in increasing key order.
    template <class F>
    void forEach(F&& f) const noexcept {
        if (root != nullptr) visit(root, f);
    }

    // Splits the full child `child` (= parent->children[i]): it keeps keys
    // 0..14, a new right sibling takes keys 16..30 (and children 16..31), and
    // key 15 moves up into the parent at position i.
    void splitChild(Node* parent, int32_t i, Node* child) noexcept {
        Node* z = newNode(child->isLeaf, parent);
        z->numKeys = minDegree - 1;
        for (int32_t j = 0; j < minDegree - 1; ++j) z->kv[j] = child->kv[j + minDegree];
        if (!child->isLeaf) {
            for (int32_t j = 0; j < minDegree; ++j) {
                z->children[j] = child->children[j + minDegree];
                z->children[j]->parent = z;
            }
        }
        child->numKeys = minDegree - 1;
        for (int32_t j = parent->numKeys; j >= i + 1; --j) parent->children[j + 1] = parent->children[j];
        parent->children[i + 1] = z;
        for (int32_t j = parent->numKeys - 1; j >= i; --j) parent->kv[j + 1] = parent->kv[j];
        parent->kv[i] = child->kv[minDegree - 1];
        parent->numKeys += 1;
    }

    // Inserts into a node known not to be full, splitting full children on
    // the way down.
    void insertNonFull(Node* node, const K& key, const V& value) noexcept {
        while (!node->isLeaf) {
            int32_t p = node->numKeys;
            while (p > 0 && less(key, node->kv[p - 1].key)) --p;
            if (node->children[p]->numKeys == maxKeys) {
                splitChild(node, p, node->children[p]);
                if (less(node->kv[p].key, key)) ++p;
            }
            node = node->children[p];
        }
        int32_t j = node->numKeys - 1;
        while (j >= 0 && less(key, node->kv[j].key)) {
            node->kv[j + 1] = node->kv[j];
            --j;
        }
        node->kv[j + 1] = KeyValue{key, value};
        node->numKeys += 1;
    }

    Node* root = nullptr;
    size_t count = 0;

private:
    static bool less(const K& a, const K& b) noexcept { return Less()(a, b); }

    static Node* newNode(bool leaf, Node* parent) noexcept {
        Node* n = static_cast<Node*>(mallocOrDie(sizeof(Node)));
        n->isLeaf = leaf;
        n->numKeys = 0;
        n->parent = parent;
        return n;
    }

    template <class F>
    static void visit(const Node* n, F& f) noexcept {
        for (int32_t i = 0; i < n->numKeys; ++i) {
            if (!n->isLeaf) visit(n->children[i], f);
            f(n->kv[i].key, n->kv[i].value);
        }
        if (!n->isLeaf) visit(n->children[n->numKeys], f);
    }
};

}  // namespace brumo
