// The encoder's chunk passes: sub-predictions and squared errors, error sums,
// the error-level recurrences, the blends, then the comparison bits, the
// activity, the two-value decisions and the sign contexts' parts from the
// rows above. All but the recurrences are plain loops of integer arithmetic
// and selects that the compiler vectorises (the blends divide in double
// precision, exactly); built twice like the set row terms, both builds
// giving the same integers.
#include "image/enc_chunk_samples.h"

#include <algorithm>

#include "image/context_row_terms.h"
#include "image/simd.h"

namespace plux {

namespace {

using pixel_detail::blendPlane2;

// Plane 0's sub-predictions are 0 and 1, plane 2's 2, 3 and 4.
template <int kPlane>
inline constexpr int kSubCount = kPlane == 0 ? 2 : (kPlane == 2 ? 3 : 0);
template <int kPlane>
inline constexpr int kFirstSub = kPlane == 0 ? 0 : 2;

// The plane sample a cross-plane sub-prediction adds to its set's
// prediction (predictPlaneWith), or null for an own one.
template <int kPlane>
const std::int16_t* crossPlane(const PlaneRows& rows, int slot) {
    if constexpr (kPlane == 0) return slot == 1 ? rows.plane1.row0 : nullptr;
    return slot == 0 ? rows.plane0.row0 : (slot == 1 ? rows.plane1.row0 : nullptr);
}

// The sub-predictions, their squared errors (stored where the rows below and
// the samples to the right read them) and their eight-cell error sums.
template <int kPlane>
[[gnu::always_inline]] inline void sumSquaredErrors(ChunkSamples& c, const PlaneRows& rows,
                                                    const ChunkSetPredictions& sets, int first, int count) {
    const std::int16_t* samples = rows.sampleOut + first;
    for (int slot = 0; slot < kSubCount<kPlane>; ++slot) {
        const int j = kFirstSub<kPlane> + slot;
        std::int32_t* sub = c.subPrediction[slot];
        const std::int32_t* set = sets.value[slot];
        const std::int16_t* cross = crossPlane<kPlane>(rows, slot);
        if (cross != nullptr) {
            cross += first;
            for (int i = 0; i < count; ++i) sub[i] = set[i] + cross[i];
        } else {
            for (int i = 0; i < count; ++i) sub[i] = set[i];
        }
        std::int16_t* squares = rows.squareOut[j] + first;
        for (int i = 0; i < count; ++i) squares[i] = storedSquare(samples[i], sub[i]);
        // W and WW of the first columns are the last ones of the chunk before
        // (or column 0 and the margin, which this row never writes).
        std::int32_t* sum = c.errorSum[slot];
        for (int i = 0; i < count; ++i)
            sum[i] = squares[i - 1] + squares[i - 2] + pixel_detail::errorSumAbove(rows.squares[j], first + i);
    }
}

// The error levels of the chunk's columns, in place of their error sums:
// a recurrence from column to column, so this loop alone is serial (the
// plane's two or three recurrences side by side). When no level can be
// negative the division by 4 is a shift.
template <int kSubs, bool kNonNegative>
[[gnu::always_inline]] inline void levelRecurrences(ChunkSamples& c, std::int32_t (&subLevel)[kSubs], int count) {
    for (int i = 0; i < count; ++i) {
        for (int slot = 0; slot < kSubs; ++slot) {
            const std::int32_t level = 3 * subLevel[slot] + c.errorSum[slot][i];
            c.errorSum[slot][i] = level;
            subLevel[slot] = kNonNegative ? level >> 2 : level / 4;
        }
    }
}

template <int kPlane>
[[gnu::always_inline]] inline void levelErrorSums(ChunkSamples& c, PredictorState& state, int count) {
    constexpr int kSubs = kSubCount<kPlane>;
    std::int32_t subLevel[kSubs];
    std::int32_t lowest = 0;
    for (int slot = 0; slot < kSubs; ++slot) {
        subLevel[slot] = state.subErrorLevel[kFirstSub<kPlane> + slot];
        lowest = std::min(lowest, subLevel[slot]);
        for (int i = 0; i < count; ++i) lowest = std::min(lowest, c.errorSum[slot][i]);
    }
    // A level is 3 times a level before plus an error sum.
    if (lowest >= 0)
        levelRecurrences<kSubs, true>(c, subLevel, count);
    else
        levelRecurrences<kSubs, false>(c, subLevel, count);
    for (int slot = 0; slot < kSubs; ++slot) {
        state.subErrorLevel[kFirstSub<kPlane> + slot] = subLevel[slot];
        state.subPrediction[kFirstSub<kPlane> + slot] = c.subPrediction[slot][count - 1];
    }
}

// blendPlane0's terms in 32-bit wrapping arithmetic, as there.
struct Plane0Blend {
    std::uint32_t numerator;
    std::int32_t n, d;
};

[[gnu::always_inline]] inline Plane0Blend plane0Blend(const ChunkSamples& c, int i) {
    using pixel_detail::u32;
    using pixel_detail::wrap32;
    const std::uint32_t levelA = u32(c.errorSum[0][i]), levelB = u32(c.errorSum[1][i]);
    const std::uint32_t den = levelB + 2u * levelA;
    const std::uint32_t numerator =
        levelB * u32(c.subPrediction[0][i]) + 2u * levelA * u32(c.subPrediction[1][i]) + u32(wrap32(den) / 2);
    return {numerator, wrap32(numerator), wrap32(den)};
}

// blendPlane0 for every column: its division in double precision, exact for
// any 32-bit integers (see weighEstimates in enc_set_predictions.cpp). The
// two divisors it does not divide by are replaced by 1, so every quotient
// fits the int range; the quotients are computed for every column and
// selected in a loop of their own (next to the select, the compiler would
// divide in a branch and not vectorise).
[[gnu::always_inline]] inline void blendPlane0Chunk(ChunkSamples& c, int count) {
    for (int i = 0; i < count; ++i) {
        const Plane0Blend t = plane0Blend(c, i);
        // (Flags as bool, not int selects: the loop then vectorises.)
        const int divisor = t.d + (t.d == 0) + 2 * (t.d == -1);
        c.planePrediction[i] = static_cast<int>(static_cast<double>(t.n) / static_cast<double>(divisor));
    }
    for (int i = 0; i < count; ++i) {
        const Plane0Blend t = plane0Blend(c, i);
        const int a = c.subPrediction[0][i], b = c.subPrediction[1][i];
        const int special = t.d == 0 ? (a + b) / 2 : pixel_detail::wrap32(0u - t.numerator);
        c.planePrediction[i] = t.d == 0 || t.d == -1 ? special : c.planePrediction[i];
    }
}

// Lists the indices i < count with marked[i] != 0 and returns how many.
[[gnu::always_inline]] inline int listMarked(std::int32_t* list, const std::int32_t* marked, int count) {
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        list[listed] = i;
        listed += marked[i] != 0;
    }
    return listed;
}

// blendPlane2's weights, for columns whose levels lie within 0 .. 2^14 and
// whose sub-predictions within +-2^15 (`inside`); other columns get zeros.
// There every weight is below 2^29 and their sum below 2^31: 32-bit integers.
struct Plane2Blend {
    std::int32_t inside;
    std::int32_t a, b, c;
    std::int32_t wa, wb, wc, total;
};

[[gnu::always_inline]] inline Plane2Blend plane2Blend(const ChunkSamples& s, int i) {
    constexpr std::int32_t kLevelLimit = 1 << 14, kPredictionLimit = 1 << 15;
    // Flags as bools and products, no selects: the division's loop then vectorises.
    const auto within = [](std::int32_t v, std::int32_t low, std::int32_t high) {
        return static_cast<std::int32_t>((v >= low) & (v <= high));
    };
    const std::int32_t levelA = s.errorSum[0][i], levelB = s.errorSum[1][i], levelC = s.errorSum[2][i];
    const std::int32_t a = s.subPrediction[0][i], b = s.subPrediction[1][i], c = s.subPrediction[2][i];
    const std::int32_t inside = within(levelA, 0, kLevelLimit) & within(levelB, 0, kLevelLimit) &
                                within(levelC, 0, kLevelLimit) & within(a, -kPredictionLimit, kPredictionLimit) &
                                within(b, -kPredictionLimit, kPredictionLimit) &
                                within(c, -kPredictionLimit, kPredictionLimit);
    Plane2Blend t;
    t.inside = inside;
    const std::int32_t la = levelA * inside, lb = levelB * inside, lc = levelC * inside;
    t.a = a * inside;
    t.b = b * inside;
    t.c = c * inside;
    t.wa = 2 * lb * lc;
    t.wb = 2 * lc * la;
    t.wc = 3 * la * lb;
    t.total = t.wa + t.wb + t.wc;
    return t;
}

// blendPlane2 for every column inside (plane2Blend) in vectors, the rest
// afterwards one by one. Inside, the numerator's products and sum, below
// 2^47, are exact in double precision and so is the quotient (see
// blendPlane0Chunk); with no weight negative it is a weighted mean of the
// three sub-predictions, within the int range.
[[gnu::always_inline]] inline void blendPlane2Chunk(ChunkSamples& c, int count) {
    for (int i = 0; i < count; ++i) {
        const Plane2Blend t = plane2Blend(c, i);
        const double numerator = static_cast<double>(t.wa) * t.a + static_cast<double>(t.wb) * t.b +
                                 static_cast<double>(t.wc) * t.c + static_cast<double>(t.total / 2);
        // Where the total is 5 or less the quotient is not taken: any
        // positive divisor does, and inside no weight exceeds it.
        const int divisor = std::max(t.total, 1);
        c.planePrediction[i] = static_cast<int>(numerator / static_cast<double>(divisor));
    }
    int anyOutside = 0;
    for (int i = 0; i < count; ++i) {
        const Plane2Blend t = plane2Blend(c, i);
        c.planePrediction[i] = t.total <= 5 ? (t.a + t.b + t.c + 1) / 3 : c.planePrediction[i];
        c.outside[i] = 1 - t.inside;
        anyOutside |= c.outside[i];
    }
    if (anyOutside == 0) return;  // as in most chunks
    const int outsideCount = listMarked(c.outsideColumns, c.outside, count);
    for (int k = 0; k < outsideCount; ++k) {
        const int i = c.outsideColumns[k];
        c.planePrediction[i] = blendPlane2(c.subPrediction[0][i], c.subPrediction[1][i], c.subPrediction[2][i],
                                           c.errorSum[0][i], c.errorSum[1][i], c.errorSum[2][i]);
    }
}

// predictPlaneWith along the chunk.
template <int kPlane>
[[gnu::always_inline]] inline void blendSubPredictions(ChunkSamples& c, PredictorState& state,
                                                       const ChunkSetPredictions& sets, int count) {
    if constexpr (kPlane == 1) {
        for (int i = 0; i < count; ++i) c.planePrediction[i] = sets.value[0][i];
    } else {
        levelErrorSums<kPlane>(c, state, count);
        if constexpr (kPlane == 0)
            blendPlane0Chunk(c, count);
        else
            blendPlane2Chunk(c, count);
    }
}

// correctPredictionWith's parts that do not need the residual just coded:
// the activity less |E(W)| and the eight comparison bits against p.
template <int kPlane>
[[gnu::always_inline]] inline void compareNeighbours(ChunkSamples& c, const PlaneRows& rows, int first,
                                                     int count) {
    const std::int16_t* s0 = rows.samples.row0 + first;
    const std::int16_t* s1 = rows.samples.row1 + first;
    const std::int16_t* s2 = rows.samples.row2 + first;
    for (int i = 0; i < count; ++i) {
        const int w = s0[i - 1], ww = s0[i - 2];
        const int n = s1[i], nw = s1[i - 1], ne = s1[i + 1];
        const int nn = s2[i];
        const int p = c.planePrediction[i];
        c.activity[i] = std::abs(w - nw) + std::abs(w - ww) +
                        pixel_detail::activityAbove(rows.samples, rows.errors[1], first + i);
        c.context[i] = 8 * kPlane + 32 * pixel_detail::comparisonBits(w, ww, n, nw, ne, nn, p);
    }
}

// findTwoValues and encodeTwoValue's choice of symbol, for every column:
// the second value is the first neighbour (in the test's order) that differs
// from the first, and the test passes when every neighbour is one of the two.
// In lanes of type T: 16-bit lanes, twice as many to a vector, when every
// difference fits them (see fitsNarrowDifferences), else 32-bit ones.
template <class T, int kPlane>
[[gnu::always_inline]] inline void decideTwoValuesIn(ChunkSamples& c, const PlaneRows& rows, int first,
                                                     int count) {
    using namespace chunk_samples_detail;
    using View = TwoValueView<kPlane>;
    for (int i = 0; i < count; ++i) {
        const int x = first + i;
        const TwoValueNeighbours d = View::neighbours(rows, x);
        const T w = static_cast<T>(d.w), ww = static_cast<T>(d.ww), ne = static_cast<T>(d.ne);
        const T n = static_cast<T>(d.n), nw = static_cast<T>(d.nw);
        const T firstValue = static_cast<T>(d.nn);
        const T target = static_cast<T>(rows.sampleOut[x] - View::base(rows, x));
        T second = nw == firstValue ? firstValue : nw;
        second = n == firstValue ? second : n;
        second = ne == firstValue ? second : ne;
        second = ww == firstValue ? second : ww;
        second = w == firstValue ? second : w;
        // Every flag a select, no bool logic: the loop then vectorises.
        const auto isFirst = [&](T value, T flag) { return value == firstValue ? flag : T{0}; };
        const auto isOneOfTwo = [&](T value) {
            return static_cast<T>(isFirst(value, 1) | (value == second ? T{1} : T{0}));
        };
        const T twoValues = static_cast<T>(isOneOfTwo(w) & isOneOfTwo(ww) & isOneOfTwo(ne) & isOneOfTwo(n) &
                                           isOneOfTwo(nw));
        const T mask = static_cast<T>(isFirst(w, 1) + isFirst(ww, 2) + isFirst(ne, 4) + isFirst(n, 8) +
                                      isFirst(nw, 16));
        const T symbol = target == firstValue ? T{0} : (target == second ? T{1} : T{2});
        const T decision = static_cast<T>(mask + 32 * kPlane + (symbol << kSymbolShift) +
                                          (second != firstValue ? kSecondValueBit : 0));
        c.twoValue[i] = twoValues != 0 ? decision : static_cast<T>(kNoTwoValues);
    }
}

// The largest cell magnitude whose differences always fit 16 bits.
constexpr int kNarrowCellLimit = simd::narrowLimit<std::int16_t>(2);
static_assert(kNarrowCellLimit == 16383);

[[gnu::always_inline]] inline bool narrowCells(const std::int16_t* row, int from, int to) {
    int low = 0, high = 0;
    for (int x = from; x < to; ++x) {
        low = std::min(low, int{row[x]});
        high = std::max(high, int{row[x]});
    }
    return low >= -kNarrowCellLimit && high <= kNarrowCellLimit;
}

// Whether every cell the two-value differences of columns first ..
// first+count-1 read lies within +-kNarrowCellLimit.
template <int kPlane>
[[gnu::always_inline]] inline bool fitsNarrowDifferences(const PlaneRows& rows, int first, int count) {
    const RingRows& s = rows.samples;
    const RingRows& reference = kPlane == 1 ? RingRows{s.row1, s.row2, s.row3, nullptr} : rows.plane1;
    const int end = first + count;
    return narrowCells(s.row0, first - 2, end) && narrowCells(reference.row0, first - 2, end) &&
           narrowCells(s.row1, first - 1, end + 1) && narrowCells(reference.row1, first - 1, end + 1) &&
           narrowCells(s.row2, first, end) && narrowCells(reference.row2, first, end);
}

template <int kPlane>
[[gnu::always_inline]] inline void decideTwoValues(ChunkSamples& c, const PlaneRows& rows, int first,
                                                   int count) {
    if (fitsNarrowDifferences<kPlane>(rows, first, count))
        decideTwoValuesIn<std::int16_t, kPlane>(c, rows, first, count);
    else
        decideTwoValuesIn<std::int32_t, kPlane>(c, rows, first, count);
}

// signContextAbove for every column, from the residuals N, NW, NN and NNN.
[[gnu::always_inline]] inline void signContextsAbove(ChunkSamples& c, const PlaneRows& rows, int first, int count) {
    fillSignContextsAbove(c.signCoarseAbove, c.signFineAbove, rows, first, count);
}

template <int kPlane>
[[gnu::always_inline]] inline void prepare(ChunkSamples& c, PredictorState& state, const PlaneRows& rows,
                                           const ChunkSetPredictions& sets, int first, int count) {
    c.firstColumn = first;
    sumSquaredErrors<kPlane>(c, rows, sets, first, count);
    blendSubPredictions<kPlane>(c, state, sets, count);
    compareNeighbours<kPlane>(c, rows, first, count);
    decideTwoValues<kPlane>(c, rows, first, count);
    signContextsAbove(c, rows, first, count);
}

}  // namespace

PLUX_VECTOR_CLONES
void prepareChunkSamples(ChunkSamples& c, PredictorState& state, const PlaneRows& rows,
                         const ChunkSetPredictions& sets, int plane, int first, int count) {
    switch (plane) {
        case 0: prepare<0>(c, state, rows, sets, first, count); break;
        case 1: prepare<1>(c, state, rows, sets, first, count); break;
        default: prepare<2>(c, state, rows, sets, first, count); break;
    }
}

}  // namespace plux
