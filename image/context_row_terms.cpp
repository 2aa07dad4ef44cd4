// The rows-above parts of the pixel predictor's context sums, a chunk of
// columns at a time; built twice like the set row terms (256-bit integer
// vectors where the processor has them), both giving the same integers.
//
// Each loop runs eight (or sixteen) columns to a vector; a vector reads no
// cell that the plain per-column expressions would read for none of its
// columns.
#include "image/context_row_terms.h"

#include <cstring>

#include "image/pixel_predictor.h"
#include "image/residual_coder.h"
#include "image/simd.h"

namespace plux {

namespace {

// Eight 32-bit lanes, filled from eight 16-bit cells (one sign-extending
// load each).
using Wide = simd::Int32x8;
// Sixteen 16-bit lanes, for values that never leave 16 bits.
using Narrow = simd::Int16x16;

// Widened by a plain loop, which the compiler turns into one sign-extending
// load (a vector conversion takes it three more instructions).
[[gnu::always_inline]] inline Wide widen(const std::int16_t* p) {
    std::int32_t cells[8];
    for (int k = 0; k < 8; ++k) cells[k] = p[k];
    Wide v;
    std::memcpy(&v, cells, sizeof v);
    return v;
}

// The same pointer, which the compiler can no longer relate to the one it
// came from: without this it merges the loads of neighbouring columns into
// one cell-by-cell gather instead of a sign-extending load each.
[[gnu::always_inline]] inline const std::int16_t* apart(const std::int16_t* p) { return simd::opaque(p); }

// The same column index, which the compiler can no longer step along with
// each row's pointer: without this it keeps one pointer per row and steps
// every one of them each round, instead of addressing all the loads by the
// one index it steps anyway.
[[gnu::always_inline]] inline std::ptrdiff_t opaqueIndex(std::ptrdiff_t i) { return simd::opaque(i); }

[[gnu::always_inline]] inline void put(std::int32_t* out, Wide v) { std::memcpy(out, &v, sizeof v); }

[[gnu::always_inline]] inline Wide absolute(Wide v) { return v < 0 ? -v : v; }

[[gnu::always_inline]] inline Narrow loadNarrow(const std::int16_t* p) {
    Narrow v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void putNarrow(std::int16_t* out, const Narrow& v) { std::memcpy(out, &v, sizeof v); }

constexpr int kWideLanes = 8;
constexpr int kNarrowLanes = 16;

// The bias context's comparison values of eight columns from entry i on,
// into the lanes of compareHigh and compareLow that comparison_lanes.h
// defines: a vector per lane, eight columns to each, transposed to the
// columns' lanes by interleaving within 128-bit halves first, then putting
// the halves in column order.
// Lane shuffles, by __builtin_shufflevector: the one vector shuffle GCC (12
// on) and clang both take. Always-inline functions, not lambdas: a lambda is
// inlined only when optimising, and a vector passed by value between the
// AVX2 build of this file and a function built without AVX2 would be read
// from the wrong place.
[[gnu::always_inline]] inline Wide low32(Wide a, Wide b) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
}
[[gnu::always_inline]] inline Wide high32(Wide a, Wide b) {
    return __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
}
[[gnu::always_inline]] inline Wide low64(Wide a, Wide b) {
    return __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
}
[[gnu::always_inline]] inline Wide high64(Wide a, Wide b) {
    return __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
}
[[gnu::always_inline]] inline Wide lowHalves(Wide a, Wide b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
}
[[gnu::always_inline]] inline Wide highHalves(Wide a, Wide b) {
    return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}

[[gnu::always_inline]] inline void compareValuesOfEight(ContextRowTerms& t, Wide north, Wide northWest,
                                                        Wide northEast, Wide northNorth, int i) {
    Wide high[kComparisonHighLanes] = {};  // 2W - WW's lane stays 0: the sample fills it
    high[comparisonHighLane(kCompareNW)] = northWest;
    high[comparisonHighLane(kCompareNN)] = northNorth;
    high[comparisonHighLane(kCompareCurveN)] = 2 * north - northNorth;
    static_assert(kComparisonHighLanes == 4);
    const Wide ab0 = low32(high[0], high[1]);   // columns 0, 1 | 4, 5
    const Wide ab1 = high32(high[0], high[1]);  // columns 2, 3 | 6, 7
    const Wide cz0 = low32(high[2], high[3]);
    const Wide cz1 = high32(high[2], high[3]);
    const Wide c0 = low64(ab0, cz0);   // column 0 | 4
    const Wide c1 = high64(ab0, cz0);  // column 1 | 5
    const Wide c2 = low64(ab1, cz1);   // column 2 | 6
    const Wide c3 = high64(ab1, cz1);  // column 3 | 7
    put(t.compareHigh[i], lowHalves(c0, c1));
    put(t.compareHigh[i + 2], lowHalves(c2, c3));
    put(t.compareHigh[i + 4], highHalves(c0, c1));
    put(t.compareHigh[i + 6], highHalves(c2, c3));
    Wide low[kComparisonLowLanes];
    low[comparisonLowLane(kCompareNE)] = northEast;
    low[comparisonLowLane(kCompareN)] = north;
    static_assert(kComparisonLowLanes == 2);
    const Wide pairs0 = low32(low[0], low[1]);   // columns 0, 1 | 4, 5
    const Wide pairs1 = high32(low[0], low[1]);  // columns 2, 3 | 6, 7
    put(t.compareLow[i], lowHalves(pairs0, pairs1));
    put(t.compareLow[i + 4], highHalves(pairs0, pairs1));
}

// signContextAbove of sixteen columns from entry i on, in 16-bit lanes (the
// contexts are below 512 and only compares read the residuals). A compare
// gives -1 where it holds, so adding one subtracts 1.
// `up`, `up2`, `up3`: the residual rows r-1 .. r-3 at the chunk's first
// column (taken once: the stores, which may alias anything, would have the
// row pointers reloaded every round).
[[gnu::always_inline]] inline void signContextsOfSixteen(ContextRowTerms& t, const std::int16_t* up,
                                                         const std::int16_t* up2, const std::int16_t* up3, int i) {
    const Narrow n = loadNarrow(up + i), nw = loadNarrow(up + i - 1);
    const Narrow nn = loadNarrow(up2 + i), nnn = loadNarrow(up3 + i);
    // signClass(n, 1): 1 above 2, 2 for 1 and 2, 3 below -2, 4 for -1 and -2.
    const Narrow k = (((n > 0) & 2) | ((n < 0) & 4)) + (n > 2) + (n < -2);
    putNarrow(t.signCoarseAbove + i, k + ((nw > 0) & 25) + ((nw < 0) & 50));
    putNarrow(t.signFineAbove + i, k + ((nn > 0) & 128) + ((nnn > 0) & 256));
}

// The terms of plane kPlane: one loop over the chunk's vectors for every
// row-above value but the squared-error sums and the sign contexts (one
// loop's bookkeeping instead of one per value).
template <int kPlane>
[[gnu::always_inline]] inline void prepareTerms(ContextRowTerms& t, const PlaneRows& rows, int first, int count) {
    t.firstColumn = first;
    constexpr int kFirstSub = kPlane == 0 ? 0 : 2;
    constexpr int kSubCount = kPlane == 0 ? 2 : (kPlane == 2 ? 3 : 0);
    // A chunk of at least one vector's columns takes vectors to its end, the
    // last one overlapping the one before where the count is no multiple of
    // the lanes (its entries are the same integers again); a shorter one
    // takes the plain expressions. The entries the vectors fill end at
    // wideEnd and narrowEnd.
    const int wholeWide = count / kWideLanes * kWideLanes;
    const int wideEnd = count >= kWideLanes ? count : 0;
    const int wholeNarrow = count / kNarrowLanes * kNarrowLanes;
    const int narrowEnd = count >= kNarrowLanes ? count : 0;
    const auto lastVector = [count](int whole, int lanes) { return whole == count ? -1 : count - lanes; };
    const std::int16_t* n = rows.samples.row1 + first;
    const std::int16_t* nn = rows.samples.row2 + first;
    const std::int16_t* e1 = rows.errors[1] + first;
    // Plane 1 compares each row with the one above it, the others with plane 1.
    const std::int16_t* ref1 = (kPlane == 1 ? rows.samples.row2 : rows.plane1.row1) + first;
    const std::int16_t* ref2 = (kPlane == 1 ? rows.samples.row3 : rows.plane1.row2) + first;
    const std::int16_t* const nw = apart(n - 1);
    const std::int16_t* const ne = apart(n + 1);
    const std::int16_t* const nne = apart(nn + 1);
    const std::int16_t* const upRef = apart(ref1 - 1);
    const auto aboveOfEight = [&](int i) {
        const std::ptrdiff_t k = opaqueIndex(i);
        const Wide north = widen(n + k), northEast = widen(ne + k), northWest = widen(nw + k);
        const Wide northNorth = widen(nn + k);
        put(t.activity + i, absolute(north - northNorth) + absolute(northEast - widen(nne + k)) +
                                absolute(north - northWest) + absolute(northEast - north) + absolute(widen(e1 + k)));
        compareValuesOfEight(t, north, northWest, northEast, northNorth, i);
        put(t.twoValueUp + i, northWest - widen(upRef + k));
        put(t.twoValueUp2 + i, northNorth - widen(ref2 + k));
    };
    for (int i = 0; i < wholeWide; i += kWideLanes) aboveOfEight(i);
    if (wideEnd > 0 && lastVector(wholeWide, kWideLanes) >= 0) aboveOfEight(lastVector(wholeWide, kWideLanes));
    for (int j = kFirstSub; j < kFirstSub + kSubCount; ++j) {
        // The six cells of errorSumAbove, NWW to NE and NNW, NN; any order of
        // adding 16-bit cells in 32 bits gives the same sum.
        const std::int16_t* q1 = rows.squares[j][1] + first;
        const std::int16_t* q2 = rows.squares[j][2] + first;
        const std::int16_t* const q1WW = apart(q1 - 2);
        const std::int16_t* const q1W = apart(q1 - 1);
        const std::int16_t* const q1E = apart(q1 + 1);
        const std::int16_t* const q2W = apart(q2 - 1);
        const auto squaresOfEight = [&](int i, std::ptrdiff_t k) {
            put(t.squares[j] + i,
                widen(q1WW + k) + widen(q1W + k) + widen(q1 + k) + widen(q1E + k) + widen(q2W + k) + widen(q2 + k));
        };
        // Two vectors a round: the loop's own count and branch are a third
        // of a one-vector round.
        int i = 0;
        for (; i + 2 * kWideLanes <= wholeWide; i += 2 * kWideLanes) {
            const std::ptrdiff_t k = opaqueIndex(i);
            squaresOfEight(i, k);
            squaresOfEight(i + kWideLanes, k + kWideLanes);
        }
        if (i < wholeWide) squaresOfEight(i, i);
        if (wideEnd > 0 && lastVector(wholeWide, kWideLanes) >= 0)
            squaresOfEight(lastVector(wholeWide, kWideLanes), lastVector(wholeWide, kWideLanes));
    }
    for (int i = wideEnd; i < count; ++i) {
        t.activity[i] = pixel_detail::activityAbove(rows.samples, rows.errors[1], first + i);
        t.compareLow[i][comparisonLowLane(kCompareNE)] = n[i + 1];
        t.compareLow[i][comparisonLowLane(kCompareN)] = n[i];
        t.compareHigh[i][comparisonHighLane(kCompareNW)] = n[i - 1];
        t.compareHigh[i][comparisonHighLane(kCompareNN)] = nn[i];
        t.compareHigh[i][comparisonHighLane(kCompareCurveN)] = 2 * n[i] - nn[i];
        t.compareHigh[i][comparisonHighLane(kCompareCurveW)] = 0;
        t.twoValueUp2[i] = nn[i] - ref2[i];
        for (int j = kFirstSub; j < kFirstSub + kSubCount; ++j)
            t.squares[j][i] = pixel_detail::errorSumAbove(rows.squares[j], first + i);
    }
    // Row r-1's differences past the vectors' (N and NE of the last column
    // when they reached the end): two entries, plainly.
    const auto twoValueUpAt = [&](int i) { t.twoValueUp[i] = n[i - 1] - ref1[i - 1]; };
    if (wideEnd > 0) {
        twoValueUpAt(count);
        twoValueUpAt(count + 1);
    } else {
        for (int i = 0; i < count + 2; ++i) twoValueUpAt(i);
    }
    for (int j = kFirstSub; j < kFirstSub + kSubCount; ++j) {
        // W and WW of the chunk's first column, W... of its second, are
        // final already (left of the chunk); the row loop folds in the rest.
        const std::int16_t* q = rows.squares[j][0];
        t.squares[j][0] += q[first - 1] + q[first - 2];
        t.squares[j][1] = (count > 1 ? t.squares[j][1] : 0) + q[first - 1];
        // The spare entries past the chunk take the last two columns' adds
        // and are never read; cleared, they hold three squares at most,
        // where left alone they summed the squares of every chunk and row
        // (a signed overflow in a large noisy image) on whatever the memory
        // held before.
        t.squares[j][count] = 0;
        t.squares[j][count + 1] = 0;
    }

    const std::int16_t* const e2 = rows.errors[2] + first;
    const std::int16_t* const e3 = rows.errors[3] + first;
    for (int i = 0; i < wholeNarrow; i += kNarrowLanes) signContextsOfSixteen(t, e1, e2, e3, i);
    if (narrowEnd > 0 && lastVector(wholeNarrow, kNarrowLanes) >= 0)
        signContextsOfSixteen(t, e1, e2, e3, lastVector(wholeNarrow, kNarrowLanes));
    fillSignContextsAbove(t.signCoarseAbove + narrowEnd, t.signFineAbove + narrowEnd, rows, first + narrowEnd,
                          count - narrowEnd);
}

}  // namespace

PLUX_VECTOR_CLONES
void prepareContextRowTerms(ContextRowTerms& t, const PlaneRows& rows, int plane, int first, int count) {
    if (plane == 0)
        prepareTerms<0>(t, rows, first, count);
    else if (plane == 1)
        prepareTerms<1>(t, rows, first, count);
    else
        prepareTerms<2>(t, rows, first, count);
}

}  // namespace plux
