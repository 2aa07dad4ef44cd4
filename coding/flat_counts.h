// FlatCounts: the order-0 model's counts for a small alphabet, kept as a
// table of cumulative counts, below(s) = the counts of the symbols under s.
// Every query is one or two loads, adding a count is a few vector adds over
// the table, and the decoder's search counts the entries at or under the
// target. The Fenwick tree (count_tree.h) takes log2(symbolCount) dependent
// steps for each of these; for the magnitude models' 32 symbols the whole
// table is four 8-lane vectors, so touching all of it is cheaper.
//
// Sums wrap modulo 2^16 exactly as the tree's do, so the two layouts answer
// every query alike; the search needs the sums in order, which holds while the
// total stays below 2^16 (the model halves its counts long before).
//
// The alphabet's size is part of the type, so that a model on this layout
// compares with constants on its per-symbol path. So is the number of
// symbols that can be counted, 0 .. CountedSymbols - 1 (all by default): a
// model whose calls never code a symbol past those keeps only their part of
// the table (its maxSymbol stops there, see BasicOrder0Model::effectiveMax),
// the symbols above keeping a count of 0.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plux {

template <int SymbolCount, int CountedSymbols = SymbolCount>
class FlatCounts {
    static_assert(SymbolCount > 0 && CountedSymbols > 0 && CountedSymbols <= SymbolCount);

    // The table's entries: below(1) .. below(kStored), a whole number of
    // 8-lane vectors. Entries past CountedSymbols hold the total.
    static constexpr int kStored = (CountedSymbols + 7) / 8 * 8 < SymbolCount ? (CountedSymbols + 7) / 8 * 8
                                                                              : SymbolCount;

public:
    static constexpr int kSymbolCount = SymbolCount;
    static constexpr int kCountedSymbols = CountedSymbols;

    struct Hit {
        std::size_t symbol;  // unsigned, so that indexing with it needs no sign extension
        std::uint16_t cumulative;  // the counts of the symbols below it
        std::uint32_t count;       // its own count, countOf(symbol)
    };

    void reset(int /*symbolCount*/) { entries.fill(0); }
    void release() {}

    std::uint16_t countOf(int s) const { return static_cast<std::uint16_t>(below(s + 1) - below(s)); }
    std::uint16_t sumBelow(int s) const { return below(s); }
    std::uint16_t sumThrough(int m) const { return below(m + 1); }

    // Adds 1 to below(s + 1) and every entry above it: the ramp read from
    // kStored - s holds 0 for below(1) to below(s) and 1 from below(s + 1) on.
    void increment(int s) { increment(static_cast<std::size_t>(s)); }
    void increment(std::size_t s) {
        const std::uint16_t* step = kRamp.data() + (static_cast<std::size_t>(kStored) - s);
        std::uint16_t* through = std::assume_aligned<16>(entries.data() + kLead);
        for (int j = 0; j < kStored; ++j) through[j] = static_cast<std::uint16_t>(through[j] + step[j]);
    }

    // Halves every count, rounding up (a seen symbol keeps a count of at least
    // 1), and returns the new total.
    std::uint16_t halve() {
        std::uint16_t previous = 0;
        std::uint16_t kept = 0;
        for (int j = 0; j < kStored; ++j) {
            const std::uint16_t through = entries[kLead + j];
            const std::uint16_t count = static_cast<std::uint16_t>(through - previous);
            previous = through;
            kept = static_cast<std::uint16_t>(kept + count - count / 2);
            entries[kLead + j] = kept;
        }
        return kept;
    }

    // The symbol whose interval holds target, for 0 <= target < the total:
    // the number of symbols whose intervals end at or under target. The last
    // stored entry is the total, so that number stays under kStored; a target
    // at or above the total has no symbol, and a decoder checks it first.
    Hit search(std::uint16_t target) const {
        // Unsigned, so that the index needs no sign extension.
        const auto symbol = static_cast<std::size_t>(intervalsEndingAtOrUnder(target));
        const std::uint16_t cumulative = entries[kLead - 1 + symbol];
        const std::uint16_t through = entries[kLead + symbol];
        // The sums are in order, so the difference needs no 16-bit wrap.
        return {symbol, cumulative, static_cast<std::uint32_t>(through - cumulative)};
    }

private:
#if defined(__SSE2__)
    // One compare per 8 entries, one byte mask per 16. The entries rise, so
    // the entries at or under target come first and their number is the
    // count of trailing ones of the mask.
    int intervalsEndingAtOrUnder(std::uint16_t target) const
        requires(kStored % 8 == 0 && kStored <= 64)
    {
        const __m128i t = _mm_set1_epi16(static_cast<short>(target));
        const __m128i zero = _mm_setzero_si128();
        // Unsigned "entry <= target": the saturating difference is 0.
        const auto atOrUnder = [&](int j) {
            const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(entries.data() + kLead + j));
            return _mm_cmpeq_epi16(_mm_subs_epu16(block, t), zero);
        };
        std::uint64_t mask = 0;
        for (int j = 0; j < kStored; j += 16) {
            // A last half block is packed with itself; its copy lands in the
            // bits past the stored entries', after the last entry's bit. That
            // entry is the total, over target, so its bit is 0 and the count
            // of trailing ones stops there.
            const __m128i second = j + 8 < kStored ? atOrUnder(j + 8) : atOrUnder(j);
            const int bits = _mm_movemask_epi8(_mm_packs_epi16(atOrUnder(j), second));
            mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits)) << j;
        }
        return std::countr_one(mask);
    }
#endif

    int intervalsEndingAtOrUnder(std::uint16_t target) const {
        int n = 0;
        for (int j = 0; j < kStored; ++j) n += entries[kLead + j] <= target ? 1 : 0;
        return n;
    }

    // entries[kLead - 1] is below(0), which stays 0, so sumBelow needs no
    // branch; entries[kLead + j] is below(j + 1), starting on a 16-byte
    // boundary so the adds and the search work on aligned vectors.
    static constexpr int kLead = 8;

    static constexpr std::array<std::uint16_t, 2 * kStored> kRamp = [] {
        std::array<std::uint16_t, 2 * kStored> ramp{};
        for (int i = kStored; i < 2 * kStored; ++i) ramp[i] = 1;
        return ramp;
    }();

    std::uint16_t below(int s) const { return entries[kLead - 1 + s]; }

    alignas(16) std::array<std::uint16_t, kLead + kStored> entries{};
};

}  // namespace plux
