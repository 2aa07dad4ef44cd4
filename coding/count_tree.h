// The cumulative-count tree of the order-0 model (Fenwick layout over 16-bit
// entries). Entry 0 holds the count of symbol 0 alone; entry i >= 1 holds the
// counts of symbols i - lowbit(i) + 1 to i. Every operation takes about
// log2(symbolCount) steps. All sums wrap modulo 2^16, as the entries do.
#pragma once

#include <cstdint>

namespace plux::count_tree {

inline int lowBit(int i) { return i & -i; }

// The count of symbol i alone.
inline std::uint16_t countOf(const std::uint16_t* entries, int i) {
    std::uint16_t c = entries[i];
    if (i > 0) {
        const int parent = i & (i - 1);
        for (int j = i - 1; j != parent; j &= j - 1) c = static_cast<std::uint16_t>(c - entries[j]);
    }
    return c;
}

// The counts of symbols 0 to h.
inline std::uint16_t sumThrough(const std::uint16_t* entries, int h) {
    std::uint16_t c = entries[0];
    for (int j = h; j > 0; j &= j - 1) c = static_cast<std::uint16_t>(c + entries[j]);
    return c;
}

// The counts of symbols 0 to s - 1.
inline std::uint16_t sumBelow(const std::uint16_t* entries, int s) {
    return s == 0 ? std::uint16_t{0} : sumThrough(entries, s - 1);
}

inline void add(std::uint16_t* entries, int symbolCount, int i, std::uint16_t delta) {
    if (i == 0) {
        entries[0] = static_cast<std::uint16_t>(entries[0] + delta);
        return;
    }
    for (int j = i; j < symbolCount; j += lowBit(j)) entries[j] = static_cast<std::uint16_t>(entries[j] + delta);
}

struct Hit {
    int symbol;
    std::uint16_t cumulative;  // the counts of the symbols below it
};

// The symbol whose interval holds target. Correct for 0 <= target < the
// total of all counts when symbolCount is a power of two or one more than
// that. Reads only entries 0 to symbolCount - 1 for any target; the symbol it
// returns can be symbolCount itself when target is at or above the total, so
// a decoder checks the target first.
namespace detail {

// The descent from step firstStep down to 1; with a constant firstStep the
// compiler unrolls it.
inline Hit descend(const std::uint16_t* entries, int firstStep, std::uint16_t target) {
    if (target < entries[0]) return {0, 0};
    std::uint16_t rest = static_cast<std::uint16_t>(target - entries[0]);
    int pos = 0;
    for (int step = firstStep; step > 0; step /= 2) {
        if (rest >= entries[pos + step]) {
            pos += step;
            rest = static_cast<std::uint16_t>(rest - entries[pos]);
        }
    }
    return {pos + 1, static_cast<std::uint16_t>(target - rest)};
}

}  // namespace detail

inline Hit search(const std::uint16_t* entries, int symbolCount, std::uint16_t target) {
    // The image codec's magnitude models have 32 symbols: their five steps
    // run unrolled.
    if (symbolCount == 32) return detail::descend(entries, 16, target);
    return detail::descend(entries, symbolCount / 2, target);
}

}  // namespace plux::count_tree
