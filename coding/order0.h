// Order0Model: an adaptive, context-free frequency model over the symbols 0
// to symbolCount - 1. Every symbol starts unseen. The first occurrence of a
// symbol is an escape decision followed by a uniform choice among the
// candidates not yet seen; later occurrences are coded by their counts. The
// counts are halved whenever their total reaches `limit`, and `limit` grows
// at each halving, so the model adapts fast at first and more slowly later.
//
// Each call passes maxSymbol, the largest symbol possible at that point; the
// model then codes among 0 to maxSymbol only.
//
// Counts is the layout of the counts: TreeCounts (count_tree.h) for any
// alphabet, FlatCounts (flat_counts.h) for small ones. Both answer every query
// alike, so the layout never changes what is coded.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "coding/arith.h"
#include "coding/assert_lines.h"
#include "coding/compress.h"
#include "coding/count_tree.h"
#include "coding/flat_counts.h"
#include "fileio/errors.h"

namespace plux {

template <class Coder, class Counts = TreeCounts>
class BasicOrder0Model : public BasicCompress<Coder> {
public:
    // symbolCount must suit the layout: a power of two or a power of two plus
    // one for the tree (its search relies on it), the table's own size for a
    // flat table (any other ends the run as a symbol out of range).
    BasicOrder0Model(int symbolCount, std::uint16_t initialLimit, std::uint16_t limitStep, std::uint16_t maxLimit)
        : initialLimit(initialLimit), maxLimit(maxLimit), limitStep(limitStep), symbolCount(symbolCount) {
        if (Counts::kSymbolCount != 0 && symbolCount != Counts::kSymbolCount) [[unlikely]]
            assertFailed(assert_line::kOrder0Symbol, "order0", "Symbol out of range");
    }

    int start(Coder* coderToUse, int codingDirection) override {
        BasicCompress<Coder>::start(coderToUse, codingDirection);
        counts.reset(symbols());
        seen.assign(static_cast<std::size_t>(symbols()), 0);
        seenCount = 0;
        lastNew = 0;
        limit = initialLimit;
        total = 0;
        escapes = 0;
        return 0;
    }

    int finish() override {
        counts.release();
        std::vector<std::uint16_t>().swap(seen);
        return 0;
    }

    int encode(int symbol, int maxSymbol) {
        const int m = effectiveMax(maxSymbol);
        if (symbol < 0 || symbol > m) [[unlikely]]
            assertFailed(assert_line::kOrder0Symbol, "order0", "Symbol out of range");
        if (total >= limit) [[unlikely]]
            rescale();
        const std::uint16_t f = counts.countOf(symbol);
        // A count of 0 means unseen, so then not every symbol is seen yet.
        if (f == 0) [[unlikely]] {
            encodeNew(symbol, m);
        } else {
            if (someUnseen()) this->coder->encodeBinary(0, total, escapes);
            // With a single distinct symbol seen so far the symbol is implied.
            if (seenCount > 1) this->coder->encode(counts.sumBelow(symbol), f, totalThrough(m));
        }
        countSymbol(symbol);
        return 0;
    }

    // decode gives a symbol of 0 to maxSymbol whatever the stream holds, or
    // ends the run: a new symbol past m, an implied one past m and a target at
    // or above the sum through m are damage, and a target under that sum finds
    // a symbol of 0 to m (a flat table's sums rise; the tree's interval check
    // stops any other).
    static constexpr bool kDecodesAtMostMaxSymbol = true;

    int decode(int* out, int maxSymbol) { return decode(*this->coder, out, maxSymbol); }

    // The same through `coder`, which must carry the state of the coder the
    // model was started on (a caller's local copy of it, say, which the caller
    // writes back afterwards): a per-sample loop can then keep the coder's
    // state in registers instead of reloading it from the coder after every
    // store.
    [[gnu::always_inline]] int decode(Coder& coder, int* out, int maxSymbol) {
        const int m = effectiveMax(maxSymbol);
        if constexpr (Counts::kSymbolCount != 0) {
            // The total read once: the escape and the search take it too.
            std::uint16_t sum = total;
            if (sum >= limit) [[unlikely]]
                sum = rescale();
            if (takesEscapeThenAll(m)) [[likely]] {
                *out = decodeEscapeThenAll(coder, sum);  // counted there
                return 0;
            }
        } else {
            if (total >= limit) [[unlikely]]
                rescale();
        }
        const bool isNew = escapes == 0 || (someUnseen() && coder.decodeBinary(total, escapes) == 1);
        const int symbol = isNew ? decodeNewThrough(coder, m) : decodeKnown(coder, m);
        countSymbol(symbol);
        *out = symbol;
        return 0;
    }

    // --- Read-only views of the statistics, for tests and diagnostics.
    std::uint16_t countOf(int symbol) const {
        if (countedSymbols() != 0 && symbol >= countedSymbols()) return 0;
        return counts.countOf(symbol);
    }
    std::uint16_t totalCount() const { return total; }
    std::uint16_t escapeCount() const { return escapes; }
    std::uint16_t rescaleLimit() const { return limit; }
    int distinctSeen() const { return seenCount; }

private:
    // The alphabet's size: a constant when the layout fixes it, so that the
    // per-symbol comparisons with it fold away.
    int symbols() const {
        if constexpr (Counts::kSymbolCount != 0)
            return Counts::kSymbolCount;
        else
            return symbolCount;
    }

    // The symbols the layout can count: all of them, unless it is a flat
    // table that keeps only its lower part.
    static constexpr int countedSymbols() {
        if constexpr (requires { Counts::kCountedSymbols; })
            return Counts::kCountedSymbols;
        else
            return 0;
    }

    // False once every symbol has been seen (no escape is coded then). A
    // layout that counts only some symbols never sees the others: every
    // symbol coded is at most effectiveMax, below countedSymbols.
    bool someUnseen() const {
        if constexpr (countedSymbols() != 0 && countedSymbols() < Counts::kSymbolCount)
            return true;
        else
            return seenCount < symbols();
    }

    // maxSymbol stops at the last symbol the layout can count (the codec's
    // calls never ask past it).
    int effectiveMax(int maxSymbol) const {
        const int top = (countedSymbols() != 0 ? countedSymbols() : symbols()) - 1;
        return maxSymbol > top ? top : maxSymbol;
    }

    // The total the symbol intervals are taken from when coding among 0 to m.
    std::uint16_t totalThrough(int m) { return m == symbols() - 1 ? total : counts.sumThrough(m); }

    void countSymbol(int symbol) {
        ++total;
        counts.increment(symbol);
    }

    // The rare steps (a few hundred in an image's millions of symbols) stay
    // out of line, so the per-symbol path of a caller that inlines the model
    // stays small.

    // Halves every count, rounding up so a seen symbol keeps a count of at
    // least 1 (its count is 0 exactly while it is unseen).
    [[gnu::noinline]] std::uint16_t rescale() {
        total = counts.halve();
        if (limit < maxLimit) limit = static_cast<std::uint16_t>(limit + limitStep);
        escapes = static_cast<std::uint16_t>((escapes + 1) / 2);
        return total;
    }

    // Encoder: `seen` lists the distinct symbols in order of first occurrence.
    int seenBelowInList(int bound) const {
        int n = 0;
        for (int i = 0; i < seenCount; ++i) n += seen[i] < bound;
        return n;
    }

    // Decoder: `seen` holds one mark per symbol.
    int unseenBelowMarks(int bound) const {
        int n = 0;
        for (int s = 0; s < bound; ++s) n += seen[s] == 0;
        return n;
    }

    // True when the next decode is an escape against the total followed, for
    // a seen symbol, by a choice among all the counted symbols, on a flat
    // table: m is the last counted symbol, so the sum through m is the total
    // (no symbol past it is ever counted); two or more symbols are seen (none
    // is implied, and as escapes is 0 only before the first symbol, an escape
    // is coded when someUnseen()).
    bool takesEscapeThenAll(int m) const
        requires(Counts::kSymbolCount != 0)
    {
        return m == effectiveMax(symbols()) && seenCount > 1 && someUnseen();
    }

    // decode's steps for takesEscapeThenAll(), with getFreq's division shared
    // with the escape's where the coder can, and the symbol counted (a found
    // one by its unsigned place in the table). `sum` is the total, read once
    // by decode. total >= seenCount >= 2 (every seen symbol keeps a count of
    // at least 1), so the coder's count0 is not 0.
    [[gnu::always_inline]] int decodeEscapeThenAll(Coder& coder, std::uint16_t sum)
        requires(Counts::kSymbolCount != 0)
    {
        std::uint32_t target = 0;
        if (coder.decodeBinaryThenGetFreq(sum, escapes, target) == 1) {
            const int symbol = decodeNewThrough(coder, effectiveMax(symbols()));
            countSymbol(symbol);
            return symbol;
        }
        // As in decodeKnown, with t the total.
        checkTarget(target, sum, assert_line::kOrder0DamagedKnown, "order0");
        const typename Counts::Hit hit = counts.search(static_cast<std::uint16_t>(target));
        coder.decodeTrusted(hit.cumulative, hit.count);
        total = static_cast<std::uint16_t>(sum + 1);
        counts.increment(hit.symbol);
        return static_cast<int>(hit.symbol);
    }

    int decodeKnown(Coder& coder, int m) {
        if (seenCount <= 1) {
            if (lastNew > m) [[unlikely]]
                raiseDamagedData(assert_line::kOrder0DamagedImplied, "order0");
            return lastNew;
        }
        const std::uint16_t t = totalThrough(m);
        // Checked before the 16-bit truncation, and so also before the search:
        // a target below t always finds a seen symbol of 0 to m.
        const std::uint32_t target = getFreqChecked(coder, t, assert_line::kOrder0DamagedKnown, "order0");
        const typename Counts::Hit hit = counts.search(static_cast<std::uint16_t>(target));
        if constexpr (Counts::kSymbolCount != 0) {
            // A flat table's sums stay in order (its total never reaches
            // 2^16), so the hit's interval holds target: cumulative <= target
            // < cumulative + count, the count is at least 1, and as target < t,
            // the sum through m, the symbol is at most m and cumulative + count
            // <= t < 2^16. The interval needs no check.
            coder.decodeTrusted(hit.cumulative, counts.countOf(static_cast<int>(hit.symbol)));
        } else {
            coder.decode(hit.cumulative, counts.countOf(static_cast<int>(hit.symbol)), t);
        }
        return static_cast<int>(hit.symbol);
    }

    // Encoder: the escape (none before the first symbol) and the symbol's
    // place among the candidates not seen yet.
    [[gnu::noinline]] void encodeNew(int symbol, int m) {
        if (escapes != 0) this->coder->encodeBinary(1, total, escapes);
        ++escapes;
        const int rank = symbol - seenBelowInList(symbol);
        const int candidates = m == symbols() - 1 ? symbols() - seenCount : m + 1 - seenBelowInList(m);
        this->coder->encode(static_cast<std::uint32_t>(rank), 1, static_cast<std::uint32_t>(candidates));
        seen[seenCount] = static_cast<std::uint16_t>(symbol);  // the list of first occurrences
        ++seenCount;
    }

    // A coder that is a plain value goes to the out-of-line decodeNew as a
    // copy, so that a caller's local coder never has its address taken.
    int decodeNewThrough(Coder& coder, int m) {
        if constexpr (std::is_trivially_copyable_v<Coder>) {
            Coder passed = coder;
            const int symbol = decodeNew(passed, m);
            coder = passed;
            return symbol;
        } else {
            return decodeNew(coder, m);
        }
    }

    [[gnu::noinline]] int decodeNew(Coder& coder, int m) {
        ++escapes;
        // m itself is a candidate even when seen: the same count as the encoder's.
        const int candidates = m == symbols() - 1 ? symbols() - seenCount : 1 + unseenBelowMarks(m);
        const std::uint32_t rank = getFreqChecked(coder, static_cast<std::uint32_t>(candidates),
                                                  assert_line::kOrder0DamagedNew, "order0");
        // The unseen symbol with `rank` unseen symbols below it.
        int symbol = 0;
        for (std::uint32_t passed = 0; symbol < symbols(); ++symbol) {
            if (seen[symbol] != 0) continue;
            if (passed == rank) break;
            ++passed;
        }
        // Past m (or past the table) only when m was seen and the rank names
        // the place that no encoder uses.
        if (symbol > m) [[unlikely]]
            raiseDamagedData(assert_line::kOrder0DamagedNew, "order0");
        coder.decode(rank, 1, static_cast<std::uint32_t>(candidates));
        seen[symbol] = 1;
        ++seenCount;
        lastNew = symbol;
        return symbol;
    }

    // --- Fields, in the stream format's order (before them the Compress fields).
    Counts counts;
    // symbolCount entries between start and finish. A bare array rather than
    // a vector: the model is then 128 bytes, so a table of models is indexed
    // by a shift.
    // A vector, so that a model copies whole: the encoder's trial codings
    // keep a copy to put back.
    std::vector<std::uint16_t> seen;
    std::uint16_t total = 0;
    std::uint16_t escapes = 0;
    std::uint16_t initialLimit;
    std::uint16_t limit = 0;
    std::uint16_t maxLimit;
    std::uint16_t limitStep;
    int symbolCount;
    int seenCount = 0;
    int lastNew = 0;  // decoder: the symbol most recently decoded as new
};

using Order0Model = BasicOrder0Model<ArithCoder>;

}  // namespace plux
