// Stable in-place merge sort (TimSort without galloping).
//
// `timSort(array, n, scratch, cmp)` sorts n elements in ascending order of
// `cmp(a, b)`, which returns a negative number, zero or a positive number as
// a comes before, with or after b. Equal elements keep their order. Runs are
// found (strictly descending ones reversed), extended to a minimum length by
// binary insertion, kept on a 64-entry stack in the sort's own frame and
// merged through `scratch`, a Vec that belongs to the caller: the sort sets
// its length to what a merge needs (growing it to exactly that size when too
// small) and never frees it, so repeated sorts allocate nothing once it is
// large enough. An inconsistent comparison gives an unspecified order, but
// the sort never leaves the array.
//
// Elements are moved by copy (trivially copyable: pointers, small records).
// Threads: no state; the caller serialises use of its scratch Vec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/core/vec.h"

namespace brumo {

namespace timsort_detail {

// Binary insertion of a[sorted .. n) into the sorted prefix a[0 .. sorted).
// Each element goes after every element equal to it.
template <class T, class Cmp>
void binaryInsertion(T* a, size_t sorted, size_t n, Cmp& cmp) noexcept {
    if (sorted == 0) sorted = 1;
    for (size_t k = sorted; k < n; ++k) {
        if (cmp(a[k - 1], a[k]) <= 0) continue;
        T x = a[k];
        size_t lo = 0, hi = k;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (cmp(x, a[mid]) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        for (size_t j = k; j > lo; --j) a[j] = a[j - 1];
        a[lo] = x;
    }
}

// Length of the run starting at i, made ascending. The scan stops before
// the last element of the array.
template <class T, class Cmp>
size_t detectRun(T* a, size_t i, size_t n, Cmp& cmp) noexcept {
    const size_t left = n - i;
    if (left == 1) return 1;
    if (left == 2) {
        if (cmp(a[i], a[i + 1]) > 0) {
            T t = a[i];
            a[i] = a[i + 1];
            a[i + 1] = t;
        }
        return 2;
    }
    size_t j = i + 1;
    if (cmp(a[i], a[i + 1]) <= 0) {
        while (j + 1 < n - 1 && cmp(a[j], a[j + 1]) <= 0) ++j;
    } else {
        while (j + 1 < n - 1 && cmp(a[j], a[j + 1]) > 0) ++j;
        for (size_t lo = i, hi = j; lo < hi; ++lo, --hi) {
            T t = a[lo];
            a[lo] = a[hi];
            a[hi] = t;
        }
    }
    return j + 1 - i;
}

// Merges the adjacent sorted runs a[lo .. lo+na) and a[lo+na .. lo+na+nb).
template <class T, class Cmp>
void mergeRuns(T* a, size_t lo, size_t na, size_t nb, Vec<T>& scratch, Cmp& cmp) noexcept {
    const size_t need = na < nb ? na : nb;
    if (scratch.length() < need) scratch.setLength(need);
    T* s = scratch.ptr();
    T* left = a + lo;
    T* right = a + lo + na;
    if (na < nb) {
        for (size_t i = 0; i < na; ++i) s[i] = left[i];
        size_t i = 0, j = 0, k = 0;
        while (i < na && j < nb) {
            if (cmp(s[i], right[j]) <= 0)
                left[k++] = s[i++];
            else
                left[k++] = right[j++];
        }
        while (i < na) left[k++] = s[i++];
    } else {
        for (size_t j = 0; j < nb; ++j) s[j] = right[j];
        size_t i = na, j = nb, k = na + nb;
        while (i > 0 && j > 0) {
            if (cmp(left[i - 1], s[j - 1]) > 0)
                left[--k] = left[--i];
            else
                left[--k] = s[--j];
        }
        while (j > 0) left[--k] = s[--j];
    }
}

struct Run {
    size_t start;
    size_t length;
};

}  // namespace timsort_detail

// minrun for n elements: the top six bits of n, rounded up.
inline size_t timSortMinRun(size_t n) noexcept {
    const int lz = n == 0 ? 64 : __builtin_clzll(uint64_t(n));
    const int s = 58 - lz > 0 ? 58 - lz : 0;
    const size_t low = s == 0 ? 0 : (n & ((size_t(1) << s) - 1));
    return (n >> s) + (low != 0 ? 1 : 0);
}

template <class T, class Cmp>
void timSort(T* a, size_t n, Vec<T>& scratch, Cmp cmp) noexcept {
    using namespace timsort_detail;
    if (n < 2) return;
    if (n < 64) {
        binaryInsertion(a, 1, n, cmp);
        return;
    }
    const size_t minrun = timSortMinRun(n);
    Run stack[64];
    int top = 0;  // number of runs on the stack

    auto mergeAt = [&](int i) {  // merges runs i and i + 1
        mergeRuns(a, stack[i].start, stack[i].length, stack[i + 1].length, scratch, cmp);
        stack[i].length += stack[i + 1].length;
        for (int j = i + 1; j < top - 1; ++j) stack[j] = stack[j + 1];
        --top;
    };
    auto collapse = [&]() {
        while (top > 1) {
            if (top > 2) {
                const size_t X = stack[top - 3].length, Y = stack[top - 2].length, Z = stack[top - 1].length;
                if (Y <= Z) {
                    mergeAt(top - 2);
                } else if (X <= Y + Z || (top >= 4 && stack[top - 4].length <= X + Y)) {
                    mergeAt(top - 3);
                } else {
                    break;
                }
            } else {
                const size_t older = stack[0].length, newer = stack[1].length;
                if (older + newer == n || older <= newer)
                    mergeAt(0);
                else
                    break;
            }
        }
    };

    size_t i = 0;
    while (i < n) {
        size_t len = detectRun(a, i, n, cmp);
        const size_t left = n - i;
        const size_t r = minrun < left ? minrun : left;
        if (len < r) {
            binaryInsertion(a + i, len, r, cmp);
            len = r;
        }
        if (top == 64) mergeAt(top - 2);  // never reached with a consistent order
        stack[top++] = Run{i, len};
        i += len;
        if (i >= n) break;
        collapse();
    }
    while (top > 1) mergeAt(top - 2);
}

}  // namespace brumo
