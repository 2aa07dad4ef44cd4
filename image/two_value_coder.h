// The two-value coder, the first of the two per-sample coders of the image
// codec (the second is residual_coder.h): when the six nearest coded
// neighbours of a sample, taken as differences, hold at most two distinct
// values, a three-way choice says whether the sample's own difference is the
// first value, the second, or neither.
//
// It runs once per sample, so it is inline and templated over the coder
// (the codec uses ArithCoder; tests record the calls). The statistics live
// as long as the codec.
#pragma once

#include <algorithm>
#include <cstdint>

#include "coding/arith.h"
#include "image/damaged_stream.h"

namespace plux {

struct TwoValueStatistics {
    static constexpr int kContexts = 256;  // 0..95 are used: mask + 32 * plane
    // Each choice's frequency: the times it was coded in the context, plus
    // one. The coder takes these as they are, so the per-sample path adds
    // nothing to them.
    std::uint32_t firstValueFrequencies[kContexts];
    std::uint32_t secondValueFrequencies[kContexts];
    std::uint32_t otherValueFrequencies[kContexts];
    // How many more choices the context codes before its frequencies are
    // halved (countTwoValue): the halving test is one decrement.
    std::int32_t roomBeforeHalving[kContexts];

    void reset();
};

// The neighbours' differences, in the order the test visits them.
struct TwoValueNeighbours {
    int w, ww, ne, n, nw, nn;
};

// What the neighbourhood offers: the two values and the context's mask.
struct TwoValueChoice {
    int first;
    int second;
    int mask;
};

// False when the neighbourhood holds three distinct values (nothing is coded).
inline bool findTwoValues(const TwoValueNeighbours& d, TwoValueChoice& choice) {
    const int first = d.nn;
    int second = first;
    int mask = 0;
    const int order[5] = {d.w, d.ww, d.ne, d.n, d.nw};
    for (int bit = 0; bit < 5; ++bit) {
        const int value = order[bit];
        if (value == first) {
            mask |= 1 << bit;
        } else if (value != second) {
            if (second != first) return false;
            second = value;
        }
    }
    choice = {first, second, mask};
    return true;
}

// The three frequencies of one context, halved first when they grew large.
struct TwoValueFrequencies {
    std::uint32_t f0, f1, f2, total;
};

// The rule is on the counts c (c = F - 1, each c >= 0): before a choice is
// coded, when c0 + c1 + c2 > 1000, each c becomes c / 2, and the
// frequencies are c + 1. On the stored frequencies F that is the same rule:
// c0 + c1 + c2 > 1000 exactly when F0 + F1 + F2 > 1003, and
// c / 2 + 1 = (c + 2) / 2 = (F + 1) / 2 (truncating, all nonnegative).
//
// The halving is done right after the count that makes the sum pass the
// bound, not before the next choice in the context: nothing else changes the
// context's frequencies in between, so every choice is coded with the same
// frequencies. roomBeforeHalving is 1003 - (F0 + F1 + F2): negative exactly
// when the sum passed the bound. The counts stay far below 2^31 (their sum is
// at most 1004 before halving), so nothing wraps.
constexpr std::uint32_t kTwoValueHalvingTotal = 1000 + 3;

inline std::uint32_t halvedTwoValueFrequency(std::uint32_t f) { return (f + 1) / 2; }

inline void TwoValueStatistics::reset() {
    for (int c = 0; c < kContexts; ++c) {
        firstValueFrequencies[c] = 1;
        secondValueFrequencies[c] = 1;
        otherValueFrequencies[c] = 1;
        roomBeforeHalving[c] = static_cast<std::int32_t>(kTwoValueHalvingTotal) - 3;
    }
}

// Halves the frequencies of `context` and measures its room anew. Rare (a
// halved context holds about 500 choices' worth, so it passes the bound
// again only some 500 choices later): out of the per-sample path.
[[gnu::noinline, gnu::cold]] inline void halveTwoValueFrequencies(TwoValueStatistics& stats, int context) {
    std::uint32_t& first = stats.firstValueFrequencies[context];
    std::uint32_t& second = stats.secondValueFrequencies[context];
    std::uint32_t& other = stats.otherValueFrequencies[context];
    first = halvedTwoValueFrequency(first);
    second = halvedTwoValueFrequency(second);
    other = halvedTwoValueFrequency(other);
    stats.roomBeforeHalving[context] = static_cast<std::int32_t>(kTwoValueHalvingTotal - (first + second + other));
}

// Counts one choice in `context`; `frequencies` is the choice's array.
inline void countTwoValue(TwoValueStatistics& stats, int context, std::uint32_t* frequencies) {
    frequencies[context] += 1;
    if (--stats.roomBeforeHalving[context] < 0) [[unlikely]]
        halveTwoValueFrequencies(stats, context);
}

// `secondValue`: the neighbours hold two distinct values, not one.
inline TwoValueFrequencies twoValueFrequencies(const TwoValueStatistics& stats, int context, bool secondValue) {
    TwoValueFrequencies f;
    f.f0 = stats.firstValueFrequencies[context];
    // With all six neighbours equal there is no second value to choose.
    f.f1 = secondValue ? stats.secondValueFrequencies[context] : 0;
    f.f2 = stats.otherValueFrequencies[context];
    f.total = f.f0 + f.f1 + f.f2;
    return f;
}

inline TwoValueFrequencies twoValueFrequencies(const TwoValueStatistics& stats, int context,
                                               const TwoValueChoice& choice) {
    return twoValueFrequencies(stats, context, choice.second != choice.first);
}

inline int twoValueContext(const TwoValueChoice& choice, int plane) { return choice.mask + 32 * plane; }

// Codes the three-way choice of one context: 0 the first value, 1 the
// second, 2 neither; counts it. True when the difference is completely coded.
template <class Coder>
inline bool encodeTwoValueSymbol(Coder& coder, TwoValueStatistics& stats, int context, bool secondValue,
                                 int symbol) {
    const TwoValueFrequencies f = twoValueFrequencies(stats, context, secondValue);
    if (symbol == 0) {
        coder.encode(0, f.f0, f.total);
        countTwoValue(stats, context, stats.firstValueFrequencies);
        return true;
    }
    if (symbol == 1) {
        coder.encode(f.f0, f.f1, f.total);
        countTwoValue(stats, context, stats.secondValueFrequencies);
        return true;
    }
    coder.encode(f.f0 + f.f1, f.f2, f.total);
    countTwoValue(stats, context, stats.otherValueFrequencies);
    return false;
}

// True when the target difference is completely coded.
template <class Coder>
inline bool encodeTwoValue(Coder& coder, TwoValueStatistics& stats, const TwoValueNeighbours& d,
                           int target, int plane) {
    TwoValueChoice choice;
    if (!findTwoValues(d, choice)) return false;
    const int symbol = target == choice.first ? 0 : (target == choice.second ? 1 : 2);
    return encodeTwoValueSymbol(coder, stats, twoValueContext(choice, plane), choice.second != choice.first,
                                symbol);
}

// True when a difference was decoded into `target`. `d`: TwoValueNeighbours,
// or anything else findTwoValues takes (image/two_value_row_terms.h).
template <class Coder, class Neighbours = TwoValueNeighbours>
inline bool decodeTwoValue(Coder& coder, TwoValueStatistics& stats, const Neighbours& d, int& target,
                           int plane) {
    TwoValueChoice choice;
    if (!findTwoValues(d, choice)) return false;
    const int context = twoValueContext(choice, plane);
    const TwoValueFrequencies f = twoValueFrequencies(stats, context, choice);
    // The intervals need no check: f0 and f2 are at least 1, f1 is when its
    // interval holds t, the three tile 0 .. total, and total stays far below
    // the coder's largest (the three are halved once their sum passes 1003).
    const std::uint32_t t = coder.getFreq(f.total);
    if (t < f.f0) {
        coder.decodeTrusted(0, f.f0);
        countTwoValue(stats, context, stats.firstValueFrequencies);
        target = choice.first;
        return true;
    }
    if (t < f.f0 + f.f1) {
        coder.decodeTrusted(f.f0, f.f1);
        countTwoValue(stats, context, stats.secondValueFrequencies);
        target = choice.second;
        return true;
    }
    if (t >= f.total) reportDamagedStream(__LINE__);
    coder.decodeTrusted(f.f0 + f.f1, f.f2);
    countTwoValue(stats, context, stats.otherValueFrequencies);
    return false;
}

}  // namespace plux
