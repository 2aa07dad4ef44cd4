// The row-above terms of the set predictors, summed a chunk of columns at a
// time. The loops are plain integer arithmetic that the compiler vectorises;
// where the processor has 256-bit integer vectors (absolute values, 32-bit
// products and sign extension in one instruction each) a second build of them
// is chosen at run time. Both builds compute the same integers.
//
// Ring cells are 16-bit, but the terms need more: a curvature sum of three
// |a - 2b + c| reaches 12 times the largest cell. Real samples and
// differences stay far below 2047, where every intermediate value of every
// term fits 16 bits (the largest, 10N + 6NE, is 16 times a cell); such chunks
// are summed sixteen columns to a vector of 16-bit lanes, twice as many as in
// 32-bit lanes. Any chunk that holds a larger cell, or has fewer than sixteen
// columns, takes the 32-bit loops.
#include "image/set_row_terms.h"

#include <cstring>

#include "image/simd.h"

namespace plux {

namespace {

// The largest cell magnitude for which the 16-bit sums are exact: no term
// grows past 16 times a cell (10N + 6NE).
constexpr int kNarrowCellLimit = simd::narrowLimit<std::int16_t>(16);
static_assert(kNarrowCellLimit == 2047);

constexpr int kLanes = 16;
using Lanes = simd::Int16x16;
static_assert(sizeof(Lanes) == 2 * kLanes);
[[gnu::always_inline]] inline Lanes load(const std::int16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Widened by a plain loop, which the compiler turns into one sign extension
// per eight lanes.
[[gnu::always_inline]] inline void store(std::int32_t* out, Lanes v) {
    std::int16_t cells[kLanes];
    std::memcpy(cells, &v, sizeof v);
    for (int k = 0; k < kLanes; ++k) out[k] = cells[k];
}

[[gnu::always_inline]] inline void storeNarrow(std::int16_t* out, Lanes v) { std::memcpy(out, &v, sizeof v); }

// Sixteen 32-bit lanes, as two vectors of eight, for the terms that are
// combined after widening: one 32-bit operation on each half costs less
// than the same operation in 16 bits followed by a widening of its own.
using WideHalf = simd::Int32x8;
struct Wide {
    WideHalf low, high;
};

// By a plain loop, as in store(): the compiler turns it into one sign
// extension per eight lanes, where a vector conversion comes out in pieces.
[[gnu::always_inline]] inline Wide widen(Lanes v) {
    std::int16_t cells[kLanes];
    std::memcpy(cells, &v, sizeof v);
    std::int32_t wide[kLanes];
    for (int k = 0; k < kLanes; ++k) wide[k] = cells[k];
    Wide w;
    std::memcpy(&w.low, wide, sizeof w.low);
    std::memcpy(&w.high, wide + kLanes / 2, sizeof w.high);
    return w;
}

// Stored by a loop of 32-bit stores, which the compiler makes vector stores,
// not by memcpy: a byte store may alias anything, and the compiler would then
// load the row pointers again after each. (A vector type of reduced alignment
// would do it too, but clang keeps such a type's full alignment.)
[[gnu::always_inline]] inline void store(std::int32_t* out, const Wide& v) {
    std::int32_t wide[kLanes];
    std::memcpy(wide, &v.low, sizeof v.low);
    std::memcpy(wide + kLanes / 2, &v.high, sizeof v.high);
    for (int k = 0; k < kLanes; ++k) out[k] = wide[k];
}

[[gnu::always_inline]] inline Lanes absolute(Lanes v) { return v < 0 ? -v : v; }

[[gnu::always_inline]] inline Lanes times(std::int16_t factor, Lanes v) { return v * factor; }
[[gnu::always_inline]] inline Lanes times(Lanes factor, Lanes v) { return v * factor; }

// The factors 3, 5, 6 and 10, and 30 in 32-bit lanes, in vectors whose
// values the compiler cannot see: it then multiplies, one instruction, where
// for a known factor it shifts and adds, two or three. The 30 is there twice,
// once for each half of a widened vector: each copy is then read where it
// is multiplied with rather than loaded into a register of its own.
struct Factors {
    Lanes three, five, six, ten;
    WideHalf thirty[2];
};

[[gnu::always_inline]] inline const Factors& opaqueFactors() {
    static constexpr Factors kFactors = {
        Lanes{} + 3, Lanes{} + 5, Lanes{} + 6, Lanes{} + 10, {WideHalf{} + 30, WideHalf{} + 30}};
    return *simd::opaque(&kFactors);
}

// Widens [smallest, largest] to take in v's lanes. A function of its own, the
// vector by reference, not a lambda taking it by value: a lambda is inlined
// only when optimising, and a call that passes a 32-byte vector from the AVX2
// build of this file to a function built without AVX2 reads it from the wrong
// place (unoptimised builds took chunks of wide cells for narrow ones so).
[[gnu::always_inline]] inline void includeLanes(Lanes& smallest, Lanes& largest, const Lanes& v) {
    smallest = v < smallest ? v : smallest;
    largest = v > largest ? v : largest;
}

// True when every cell that the terms of columns first .. first+count-1 read
// (NWW to NEE, NNWW to NNEE, NNNW to NNNEE) lies within the narrow limit;
// count >= 12, so that the run of cells fills a vector. Sixteen cells at a
// time; a run of cells not a multiple of sixteen ends with one vector that
// overlaps the one before.
[[gnu::always_inline]] inline bool cellsAreNarrow(const RingRows& rows, int first, int count) {
    const int cells = count + 4;
    Lanes smallest = {}, largest = {};
    // The three rows in one loop, whose count and branch serve three vectors.
    const std::int16_t* cell1 = rows.row1 + first - 2;
    const std::int16_t* cell2 = rows.row2 + first - 2;
    const std::int16_t* cell3 = rows.row3 + first - 2;
    for (int k = 0; k + kLanes <= cells; k += kLanes) {
        includeLanes(smallest, largest, load(cell1 + k));
        includeLanes(smallest, largest, load(cell2 + k));
        includeLanes(smallest, largest, load(cell3 + k));
    }
    includeLanes(smallest, largest, load(cell1 + cells - kLanes));
    includeLanes(smallest, largest, load(cell2 + cells - kLanes));
    includeLanes(smallest, largest, load(cell3 + cells - kLanes));
    // The bounds are read from memory where compared, not built in
    // registers; the two halves of the lane masks are joined first, where
    // one vector operation spares two word moves and an or.
    static constexpr Lanes kBounds[2] = {Lanes{} - kNarrowCellLimit, Lanes{} + kNarrowCellLimit};
    const Lanes* const bounds = simd::opaque(kBounds + 0);
    const Lanes wide = (smallest < bounds[0]) | (largest > bounds[1]);
    using HalfLanes = simd::Int16x8;
    HalfLanes low, high;
    std::memcpy(&low, &wide, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&wide) + sizeof low, sizeof high);
    const HalfLanes either = low | high;
    std::uint64_t words[sizeof either / 8];
    std::memcpy(words, &either, sizeof either);
    return (words[0] | words[1]) == 0;
}

// Most terms are sums of one expression at three neighbouring columns
// (|N-NN| at NW, N and NE, say). The narrow path takes each such expression
// once per column, into 16-bit scratch rows, and sums three entries of them
// per term. Entry k of a scratch row is column first - 1 + k; a chunk of
// `whole` columns needs entries 0 .. whole+1.
struct ColumnTerms {
    std::int16_t stepE[kTermChunk + 2];      // |E - C| in row r-1 (C the column, E the one right of it)
    std::int16_t stepN[kTermChunk + 2];      // |C(r-1) - C(r-2)|
    std::int16_t curveH[kTermChunk + 2];     // |E - 2C + W| in row r-1
    std::int16_t curveV[kTermChunk + 2];     // |C(r-1) - 2C(r-2) + C(r-3)|
    std::int16_t diagonalError[kTermChunk + 2];  // |W - (10C + 6E) / 16|, W in row r-1, C and E in row r-2
    std::int16_t planeStep[kTermChunk + 2];  // difference sets: |C - W - (C - W one row up)| in row r-1
};

// The column terms of the sixteen columns from entry k on (first - 1 + k
// to first + 14 + k), which read the cells from one left of them to one
// right of them in rows r-1 and r-2, and row r-3 at the columns.
template <bool kDifferenceSet>
[[gnu::always_inline]] inline void columnTermsOfSixteen(ColumnTerms& c, const RingRows& rows, int first, int k,
                                                        const Factors& f) {
    const int x = first - 1 + k;
    const Lanes w1 = load(rows.row1 + x - 1), c1 = load(rows.row1 + x), e1 = load(rows.row1 + x + 1);
    const Lanes c2 = load(rows.row2 + x), e2 = load(rows.row2 + x + 1);
    const Lanes c3 = load(rows.row3 + x);
    storeNarrow(c.stepE + k, absolute(e1 - c1));
    storeNarrow(c.stepN + k, absolute(c1 - c2));
    storeNarrow(c.curveH + k, absolute(e1 - times(2, c1) + w1));
    storeNarrow(c.curveV + k, absolute(c1 - times(2, c2) + c3));
    // Each diagonal error term compares a cell of row r-1 with the diagonal
    // average right below and right of it, so the terms of NW, N and NE's
    // diagonal errors are this one expression at three columns.
    storeNarrow(c.diagonalError + k, absolute(w1 - set_predictor_detail::diagonalAbove(c2, e2, f.ten, f.six)));
    if constexpr (kDifferenceSet) {
        const Lanes w2 = load(rows.row2 + x - 1);
        storeNarrow(c.planeStep + k, absolute(c1 - w1 - c2 + w2));
    }
}

// The terms of the sixteen columns from entry i on, in 16-bit lanes: the same
// expressions as set_row_detail::prepare, term by term, the three-column
// sums taken from the column terms (entry i + 1 is the column of entry i).
// `first` is the chunk's first column, passed rather than read back from
// t.firstColumn: the 32-bit stores of the terms could overwrite that int as
// far as the compiler knows, so it would be loaded again for every vector.
template <bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void prepareSixteen(SetRowTerms& t, const RingRows& rows, const ColumnTerms& c,
                                                  int first, int i, const Factors& f) {
    const int x = first + i;
    const Lanes nee = load(rows.row1 + x + 2), ne = load(rows.row1 + x + 1), n = load(rows.row1 + x);
    const Lanes nw = load(rows.row1 + x - 1), nww = load(rows.row1 + x - 2);
    const Lanes nne = load(rows.row2 + x + 1), nn = load(rows.row2 + x);
    const Lanes nnw = load(rows.row2 + x - 1);

    // |N-NW|, |NE-N|, |NEE-NE|; |NW-NNW|, |N-NN|, |NE-NNE|.
    const Lanes stepNW = load(c.stepE + i), stepN = load(c.stepE + i + 1), stepNE = load(c.stepE + i + 2);
    const Lanes upN = load(c.stepN + i + 1), upNE = load(c.stepN + i + 2);
    const Lanes gradH = stepNW + stepN + stepNE;
    const Lanes gradV = load(c.stepN + i) + upN + upNE;
    const Wide wideH = widen(gradH), wideV = widen(gradV);
    store(t.gradH + i, wideH);
    store(t.gradV + i, wideV);
    store(t.flatRoom + i, Wide{19 - wideH.low - wideV.low, 19 - wideH.high - wideV.high});
    // |N-2NW+NWW|, |NE-2N+NW|, |NEE-2NE+N|; the same down the columns NW, N, NE.
    const Lanes bendNW = load(c.curveH + i), bendN = load(c.curveH + i + 1);
    store(t.curvH + i, bendNW + bendN + load(c.curveH + i + 2));
    const Lanes curveN = load(c.curveV + i + 1), curveNE = load(c.curveV + i + 2);
    store(t.curvV + i, load(c.curveV + i) + curveN + curveNE);
    store(t.toW + i, set_predictor_detail::diagonalAbove(n, ne, f.ten, f.six));
    store(t.curveW + i, times(2, nw) - nnw);
    store(t.pd + i, set_predictor_detail::diagonalEstimate(ne, nee, f.five, f.three));
    store(t.slope + i, (ne - nw) / 4);
    store(t.extrapolatedN + i, (times(f.three, n) - nn) / 2);
    const Wide step = widen(ne - nw);  // 30 times 4094 needs more than 16 bits
    store(t.tilt + i, Wide{step.low * f.thirty[0], step.high * f.thirty[1]});

    // |N - (10NNE + 6NNEE) / 16| and |NW - (10NN + 6NNE) / 16|, and for a
    // sample set |NWW - (10NNW + 6NN) / 16|, from the column terms.
    Lanes edFourth;
    if constexpr (kDifferenceSet) {
        const Lanes nnne = load(rows.row3 + x + 1), nnnee = load(rows.row3 + x + 2);
        edFourth = absolute(nn - set_predictor_detail::diagonalAbove(nnne, nnnee, f.ten, f.six));
    } else {
        edFourth = load(c.diagonalError + i);
    }
    store(t.ed + i, load(c.diagonalError + i + 2) + load(c.diagonalError + i + 1) + edFourth);

    if constexpr (kDifferenceSet) {
        store(t.ep + i, load(c.planeStep + i) + load(c.planeStep + i + 1) + load(c.planeStep + i + 2));
        store(t.stepNW + i, nw - nww);
    }
    if constexpr (kAnalyse) {
        const Lanes nnn = load(rows.row3 + x);
        store(t.classV + i, upN + upNE + absolute(nn - nnn));
        store(t.classH + i, stepN + stepNW + absolute(nne - nn));
        store(t.classCV + i, curveN + curveNE);
        store(t.classCH + i, bendN + bendNW);
    }
}

template <bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void prepareChunk(SetRowTerms& t, const RingRows& rows, int r, int first, int count) {
    // A chunk of at least sixteen columns whose cells are narrow is summed
    // in vectors only: whole ones from its start, then one for its last
    // sixteen columns, which overlaps the one before where the count is no
    // multiple of 16 (its entries are the same integers again). No vector
    // reads a cell right of the chunk's own reach, NEE of its last column.
    if (count < kLanes || !cellsAreNarrow(rows, first, count)) {
        set_row_detail::prepare<kDifferenceSet, kAnalyse>(t, rows, first, 0, count);
    } else {
        t.firstColumn = first;
        const Factors& f = opaqueFactors();
        // Entries 0 .. count+1 of the column terms, the same way.
        ColumnTerms c;
        for (int k = 0; k + kLanes <= count + 2; k += kLanes) columnTermsOfSixteen<kDifferenceSet>(c, rows, first, k, f);
        columnTermsOfSixteen<kDifferenceSet>(c, rows, first, count + 2 - kLanes, f);
        for (int i = 0; i + kLanes <= count; i += kLanes)
            prepareSixteen<kDifferenceSet, kAnalyse>(t, rows, c, first, i, f);
        if (count % kLanes != 0) prepareSixteen<kDifferenceSet, kAnalyse>(t, rows, c, first, count - kLanes, f);
    }
    set_row_detail::ruleOutEdgeExtrapolation(t, r, first, count);
}

}  // namespace

PLUX_VECTOR_CLONES
void prepareSetRowTerms(SetRowTerms& t, const RingRows& rows, int r, int first, int count, bool differenceSet,
                        bool analyse) {
    if (differenceSet) {
        if (analyse)
            prepareChunk<true, true>(t, rows, r, first, count);
        else
            prepareChunk<true, false>(t, rows, r, first, count);
    } else {
        if (analyse)
            prepareChunk<false, true>(t, rows, r, first, count);
        else
            prepareChunk<false, false>(t, rows, r, first, count);
    }
}

}  // namespace plux
