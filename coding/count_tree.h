// The cumulative-count tree of the order-0 model (Fenwick layout over 16-bit
// entries). Entry 0 holds the count of symbol 0 alone; entry i >= 1 holds the
// counts of symbols i - lowbit(i) + 1 to i. Every operation takes about
// log2(symbolCount) steps. All sums wrap modulo 2^16, as the entries do.
#pragma once

#include <cstdint>
#include <vector>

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

namespace plux {

// The tree as the order-0 model's count storage (the layout of any alphabet;
// FlatCounts is the faster one for small alphabets). A caller asks for the
// sum through the same m call after call, so the last partial sum is kept and
// moved along with every count added under it.
class TreeCounts {
public:
    using Hit = count_tree::Hit;
    static constexpr int kSymbolCount = 0;  // any: set by reset

    // symbolCount must be a power of two or a power of two plus one (the
    // search relies on it).
    void reset(int symbols) {
        symbolCount = symbols;
        entries.assign(static_cast<std::size_t>(symbols), 0);
        cachedMax = -1;
    }
    void release() { std::vector<std::uint16_t>().swap(entries); }

    std::uint16_t countOf(int s) const { return count_tree::countOf(entries.data(), s); }
    std::uint16_t sumBelow(int s) const { return count_tree::sumBelow(entries.data(), s); }

    std::uint16_t sumThrough(int m) {
        if (m != cachedMax) {
            cachedMax = m;
            cachedTotal = count_tree::sumThrough(entries.data(), m);
        }
        return cachedTotal;
    }

    void increment(int s) {
        if (s <= cachedMax) ++cachedTotal;  // wraps modulo 2^16 like the tree's own sums
        count_tree::add(entries.data(), symbolCount, s, 1);
    }

    // Halves every count, rounding up (a seen symbol keeps a count of at least
    // 1), and returns the new total.
    std::uint16_t halve() {
        cachedMax = -1;
        std::uint16_t kept = 0;
        for (int i = symbolCount - 1; i >= 0; --i) {
            const std::uint16_t count = countOf(i);
            const std::uint16_t half = static_cast<std::uint16_t>(count / 2);
            count_tree::add(entries.data(), symbolCount, i, static_cast<std::uint16_t>(-half));  // wraps: subtracts half
            kept = static_cast<std::uint16_t>(kept + count - half);
        }
        return kept;
    }

    Hit search(std::uint16_t target) const { return count_tree::search(entries.data(), symbolCount, target); }

private:
    std::vector<std::uint16_t> entries;  // the tree, symbolCount entries between reset and release
    int symbolCount = 0;
    int cachedMax = -1;                  // the m of cachedTotal; -1 while none is kept
    std::uint16_t cachedTotal = 0;       // the counts of symbols 0 to cachedMax
};

}  // namespace plux
