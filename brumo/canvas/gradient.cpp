// Gradient stops and lookup table; see gradient.h.
#include "brumo/canvas/gradient.h"

namespace brumo {

void Gradient::addStop(float position, uint32_t color) noexcept {
    if (!(position >= 0.0f)) position = 0.0f;  // also NaN
    if (position > 1.0f) position = 1.0f;
    stops.append(Stop{color, position});
    // Alpha sits in the top byte; one non-opaque stop clears opaque until reset.
    if ((color >> 24) != 255) opaque = false;
    changed = true;
}

void Gradient::reset() noexcept {
    stops.clear();
    changed = true;
    opaque = true;
}

int32_t Gradient::lutLength() noexcept {
    if (changed) initLookup();
    return int32_t(lookup.length());
}

const uint32_t* Gradient::getLookup() noexcept {
    if (changed) initLookup();
    return lookup.ptr();
}

void Gradient::initLookup() noexcept {
    const size_t n = stops.length();
    Stop* s = stops.ptr();
    // Stable insertion sort by position.
    for (size_t i = 1; i < n; ++i) {
        // Stability keeps stops at equal positions in insertion order, so the colour jumps from
        // the earlier to the later one at that entry.
        const Stop x = s[i];
        size_t j = i;
        while (j > 0 && s[j - 1].position > x.position) {
            s[j] = s[j - 1];
            --j;
        }
        s[j] = x;
    }
    int32_t L = 32;
    for (size_t k = 1; k < n; ++k) {
        const float d = s[k].position - s[k - 1].position;
        // Pairs closer than 0.0005, equal positions included, are skipped so the division cannot
        // blow up; they produce a hard step instead.
        if (!(d >= 0.0005f)) continue;
        int32_t m = 0;
        for (int b = 0; b < 32; b += 8) {
            const int32_t a = int32_t((s[k].color >> b) & 255), c = int32_t((s[k - 1].color >> b) & 255);
            const int32_t diff = a > c ? a - c : c - a;
            if (diff > m) m = diff;
        }
        // For example a channel change of 255 over 0.5 gives q = 510 entries; over 0.1 it would be
        // 2550, capped at 1024.
        const float q = float(m) / d;
        const int32_t nn = q >= 1024.0f ? 1024 : int32_t(q);  // int(q) above 1023
        if (nn > L) L = nn;
    }
    lookup.setLength(size_t(L));
    uint32_t* t = lookup.ptr();
    if (n == 0) {
        for (int32_t j = 0; j < L; ++j) t[j] = 0;
    } else if (n == 1) {
        for (int32_t j = 0; j < L; ++j) t[j] = s[0].color;
    } else {
        // Position 1 maps to L, one past the table, so loops bounded by it never write there.
        auto entry = [L](float p) {
            int32_t i = int32_t(p * float(L));
            return i < 0 ? 0 : i > L ? L : i;
        };
        int32_t prev = entry(s[0].position);
        for (int32_t j = 0; j < prev; ++j) t[j] = s[0].color;
        for (size_t k = 1; k < n; ++k) {
            const int32_t ik = entry(s[k].position);
            for (int32_t j = prev; j < ik; ++j) {
                // With prev = 0 and ik = 4, u runs 0, 0.25, 0.5, 0.75; entry ik itself is written
                // by the next segment or the tail fill.
                const float u = float(j - prev) / float(ik - prev);
                uint32_t c = 0;
                for (int b = 0; b < 32; b += 8) {
                    const float ck = float((s[k].color >> b) & 255), cp = float((s[k - 1].color >> b) & 255);
                    const int32_t v = int32_t(ck * u + cp * (1.0f - u) + 0.5f);
                    c |= uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << b;
                }
                t[j] = c;
            }
            if (ik > prev) prev = ik;
        }
        // A last stop at position 1 leaves prev = L, so nothing is filled.
        for (int32_t j = prev; j < L; ++j) t[j] = s[n - 1].color;
    }
    changed = false;
}

}  // namespace brumo
