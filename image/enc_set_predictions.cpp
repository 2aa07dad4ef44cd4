// The encoder's set predictions of a chunk, in passes over the chunk: the
// gradient classes (analysed mode), the directional predictor with every
// branch a select, its weighted division, the linear predictions for the
// columns whose class uses them, and the final choice. The vector passes are
// plain loops over arrays, of integer arithmetic and, for the division, of
// double arithmetic that is exact; both builds give the same integers.
//
// They run in one of two lane widths. Any 16-bit ring values need 32-bit
// lanes, as predictFromSet computes; but when every value the chunk reads
// lies within +-kNarrowSetLimit (samples and differences of 8-bit images
// always do), no intermediate of those passes leaves 16 bits, and 16-bit
// lanes give the same integers twice as many columns at a time. The bound
// and the exact division in doubles are proved in docs/CODEC.md (Bounds):
// in units of the limit L, the largest intermediate is gradient plus
// curvature, 8L + 16L.
#include "image/enc_set_predictions.h"

#include <algorithm>

#include "image/simd.h"

namespace plux {

namespace {

// The passes are inlined into each build of predictChunkSet, so that each is
// vectorised for that build's processor.

// Arithmetic in lanes of type T, the gradient sums and the error measures
// are the rule's own (set_predictors.h): each result is cast back to T,
// which is no operation for 32-bit lanes and, within the bounds above,
// exact for 16-bit ones.
using set_predictor_detail::gap;
using set_predictor_detail::lane;
using set_predictor_detail::Neighbours;

template <class T>
[[gnu::always_inline]] inline T half(int v) {
    return lane<T>(lane<T>(v) / 2);
}

// The neighbours of column first + i.
template <class T>
[[gnu::always_inline]] inline Neighbours<T> neighbours(const RingRows& rows, int first, int i) {
    const std::int16_t* c = rows.row0 + first + i;
    const std::int16_t* p1 = rows.row1 + first + i;
    const std::int16_t* p2 = rows.row2 + first + i;
    const std::int16_t* p3 = rows.row3 + first + i;
    return {c[-1],  c[-2],  c[-3], c[-4],           //
            p1[2],  p1[1],  p1[0], p1[-1], p1[-2],  //
            p2[2],  p2[1],  p2[0], p2[-1], p2[-2],  //
            p3[2],  p3[1],  p3[0], p3[-1]};
}

// (W + N) / 2 + (NE - NW) / 4
template <class T>
[[gnu::always_inline]] inline T smoothAverage(const Neighbours<T>& v) {
    return lane<T>(half<T>(v.w + v.n) + lane<T>(lane<T>(v.ne - v.nw) / 4));
}

// What the passes hand each other, one entry per column of the chunk.
template <class T>
struct ChunkScratch {
    T unweighed[kTermChunk];    // the directional prediction where it needs no division
    T quotient[kTermChunk];     // 16-bit lanes: the weighted division of every column
    T directional[kTermChunk];  // the directional prediction
    // The three estimates and error measures of the columns whose
    // directional prediction is their weighted average.
    T ph[kTermChunk], pv[kTermChunk], p3[kTermChunk];
    T eh[kTermChunk], ev[kTermChunk], e3[kTermChunk];
    T weighed[kTermChunk];  // 1: the column needs the division
    // Analysed mode: the gradient class, and 1 where it predicts linearly.
    T cls[kTermChunk];
    T classOn[kTermChunk];
    // The indices of the columns that need the division in 32-bit lanes, and
    // of those that predict linearly.
    std::int32_t weighedColumns[kTermChunk];
    std::int32_t linearColumns[kTermChunk];
};

// The indices of the columns marked non-zero, in order; returns how many.
template <class T>
[[gnu::always_inline]] inline int listMarked(std::int32_t* list, const T* marked, int count) {
    int listed = 0;
#pragma GCC unroll 4
    for (int i = 0; i < count; ++i) {
        list[listed] = i;
        listed += marked[i] != 0;
    }
    return listed;
}

// Whether every ring value columns first .. first+count-1 read lies within
// +-kNarrowSetLimit (rows r-3 .. r, columns first-4 .. first+count+1).
[[gnu::always_inline]] inline bool fitsNarrowLanes(const RingRows& rows, int first, int count) {
    const std::int16_t* r0 = rows.row0;
    const std::int16_t* r1 = rows.row1;
    const std::int16_t* r2 = rows.row2;
    const std::int16_t* r3 = rows.row3;
    std::int16_t low = 0;
    std::int16_t high = 0;
    for (int x = first - 4; x < first + count + 2; ++x) {
        low = std::min(std::min(low, std::min(r0[x], r1[x])), std::min(r2[x], r3[x]));
        high = std::max(std::max(high, std::max(r0[x], r1[x])), std::max(r2[x], r3[x]));
    }
    return low >= -kNarrowSetLimit && high <= kNarrowSetLimit;
}

// Analysed mode: the gradient class of every column (gradientClass of
// set_predictors.h with its choices as selects) and whether it predicts
// linearly.
template <class T>
[[gnu::always_inline]] inline void classify(ChunkScratch<T>& s, const RingRows& rows, int first, int count,
                                            const SetClassFlags& classEnabled) {
    for (int i = 0; i < count; ++i) {
        const set_predictor_detail::ClassGradients<T> g =
            set_predictor_detail::classGradients(neighbours<T>(rows, first, i));
        s.cls[i] = set_predictor_detail::classOfGradientsInLanes<T>(g.dv, g.dh, g.cv, g.ch);
    }
    for (int i = 0; i < count; ++i) s.classOn[i] = classEnabled[s.cls[i]] != 0;
}

// The directional predictor of every column (predictDirectional of
// set_predictors.h, its choices as selects) up to its weighted division: the
// flat estimate, or the estimate whose error measure is zero, or the three
// estimates and measures to weigh. In analysed mode a column whose class
// predicts linearly needs no division.
template <class T, bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void directionalUpToDivision(ChunkScratch<T>& s, const RingRows& rows, int first,
                                                           int count, int r) {
    const bool verticalExtrapolation = r > 2;
    // x > 2 for horizontal extrapolation, as min(first, 3) + i > 2: the same
    // for i >= 0, and small enough for any lane.
    const int start = std::min(first, 3);
    for (int i = 0; i < count; ++i) {
        const Neighbours<T> v = neighbours<T>(rows, first, i);
        const set_predictor_detail::EdgeGradients<T> g = set_predictor_detail::edgeGradients(v);
        const T gradH = g.gradH, gradV = g.gradV, curvH = g.curvH, curvV = g.curvV;
        const T plane = lane<T>(v.n + v.w - v.nw);
        T flat;
        if constexpr (kDifferenceSet) {
            // medianEdge
            const T high = std::max(v.n, v.w), low = std::min(v.n, v.w);
            flat = v.nw >= high ? low : (v.nw <= low ? high : plane);
        } else {
            flat = smoothAverage<T>(v);
        }

        const T pd = set_predictor_detail::diagonalEstimate<T>(v.ne, v.nee);
        const T ed = set_predictor_detail::diagonalError(v, kDifferenceSet);
        T p3 = pd;
        T e3 = ed;
        if constexpr (kDifferenceSet) {
            const T ep = set_predictor_detail::planeError(v);
            const bool close = gap<T>(ep, ed) <= 7;
            p3 = close ? half<T>(pd + plane) : (ed < ep ? pd : plane);
            e3 = close ? half<T>(ed + ep) : (ed < ep ? ed : ep);
        }
        const bool extrapolateH = curvH < gradH && start + i > 2;
        const T ph = extrapolateH ? half<T>(3 * v.w - v.ww) : v.w;
        const T eh = extrapolateH ? half<T>(gradH + curvH) : gradH;
        const bool extrapolateV = curvV < gradV && verticalExtrapolation;
        const T pv = extrapolateV ? half<T>(3 * v.n - v.nn) : v.n;
        const T ev = extrapolateV ? half<T>(gradV + curvV) : gradV;

        const bool isFlat = lane<T>(gradH + gradV) <= 19;
        const T unweighed = ev == 0 ? pv : (eh == 0 ? ph : p3);
        s.unweighed[i] = isFlat ? flat : unweighed;
        // Plain & rather than &&: no branch, so the loop vectorises.
        bool weighed = !isFlat & (ev != 0) & (eh != 0) & (e3 != 0);
        if constexpr (kAnalyse) weighed = weighed & (s.classOn[i] == 0);
        s.weighed[i] = weighed;
        s.ph[i] = ph;
        s.pv[i] = pv;
        s.p3[i] = p3;
        s.eh[i] = eh;
        s.ev[i] = ev;
        s.e3[i] = e3;
    }
}

// weightedEstimate's division, for the columns marked weighed. In 32-bit
// lanes it is done in 64 bits as there, one column at a time.
//
// In 16-bit lanes it is exact in double precision, for every column at once
// (docs/CODEC.md, Bounds): every error measure is at most 8L + 4 < 2^14
// (the horizontal one extrapolates only below the gradient, the third is
// the diagonal one, the plane one only when smaller, or their mean when
// within 7), so the weights and their sum d fit an int, the numerator stays
// below 2^42, a double holds every partial sum exactly and its rounded
// quotient truncates to the true one, which fits the lane.
template <class T, bool kDifferenceSet>
[[gnu::always_inline]] inline void weighEstimates(ChunkScratch<T>& s, const RingRows& rows, int first, int count) {
    const std::int16_t* p1 = rows.row1 + first;
    constexpr int fH = kDifferenceSet ? 3 : 2;
    constexpr int fV = kDifferenceSet ? 3 : 2;
    constexpr int f3 = kDifferenceSet ? 2 : 1;
    if constexpr (sizeof(T) == 2) {
        for (int i = 0; i < count; ++i) {
            const int eh = s.eh[i], ev = s.ev[i], e3 = s.e3[i];
            const int wH = fH * ev * e3;
            const int wV = fV * eh * e3;
            const int w3 = f3 * eh * ev;
            const int d = wH + wV + w3;
            const double numerator = static_cast<double>(wH) * s.ph[i] + static_cast<double>(wV) * s.pv[i] +
                                     static_cast<double>(w3) * s.p3[i] + (30 * (p1[i + 1] - p1[i - 1]) + d / 2);
            // Computed for every column, so the loop has no branch; where d is
            // 0 the numerator is 30 (NE - NW), so no quotient leaves the int range.
            s.quotient[i] = static_cast<T>(static_cast<int>(numerator / std::max(d, 1)));
        }
        // Selected in a loop of their own: next to the select, the compiler
        // would divide only where the quotient is taken, in a branch.
        for (int i = 0; i < count; ++i) s.directional[i] = s.weighed[i] != 0 ? s.quotient[i] : s.unweighed[i];
    } else {
        for (int i = 0; i < count; ++i) s.directional[i] = s.unweighed[i];
        const int toWeigh = listMarked(s.weighedColumns, s.weighed, count);
        for (int k = 0; k < toWeigh; ++k) {
            const int i = s.weighedColumns[k];
            const std::int64_t eh = s.eh[i], ev = s.ev[i], e3 = s.e3[i];
            const std::int64_t wH = fH * ev * e3;
            const std::int64_t wV = fV * eh * e3;
            const std::int64_t w3 = f3 * eh * ev;
            const std::int64_t d = wH + wV + w3;
            const std::int64_t numerator = wH * s.ph[i] + wV * s.pv[i] + w3 * s.p3[i] +
                                           30 * static_cast<std::int64_t>(p1[i + 1] - p1[i - 1]) + d / 2;
            s.directional[i] = static_cast<T>(numerator / d);
        }
    }
}

// predictLinear at column x, its twelve products written out: the sum wraps
// modulo 2^32, so their order does not matter.
[[gnu::always_inline]] inline int linearPrediction(const RingRows& rows, int x,
                                                   const std::int32_t (&weights)[kTapCount]) {
    const std::int16_t* c = rows.row0 + x;
    const std::int16_t* p1 = rows.row1 + x;
    const std::int16_t* p2 = rows.row2 + x;
    const auto product = [&](int tap, std::int16_t value) {
        return static_cast<std::uint32_t>(weights[tap]) * static_cast<std::uint32_t>(int{value});
    };
    const std::uint32_t sum = 512 + product(0, c[-1]) + product(1, c[-2]) + product(2, c[-3]) + product(3, c[-4]) +
                              product(4, p1[2]) + product(5, p1[1]) + product(6, p1[0]) + product(7, p1[-1]) +
                              product(8, p1[-2]) + product(9, p2[1]) + product(10, p2[0]) +
                              product(11, rows.row3[x]);
    return static_cast<std::int32_t>(sum) >> 10;
}

template <class T, bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void predictChunk(std::int32_t* predictions, const RingRows& rows, int first,
                                                int count, int r, const SetCoefficients& coefficients,
                                                const SetClassFlags& classEnabled) {
    ChunkScratch<T> s;
    if constexpr (kAnalyse) {
        classify<T>(s, rows, first, count, classEnabled);
        const int linearCount = listMarked(s.linearColumns, s.classOn, count);
        // Usually every class of a chunk predicts linearly, and the
        // directional predictor is not needed at all.
        if (linearCount < count) {
            directionalUpToDivision<T, kDifferenceSet, true>(s, rows, first, count, r);
            weighEstimates<T, kDifferenceSet>(s, rows, first, count);
            for (int i = 0; i < count; ++i) predictions[i] = s.directional[i];
        }
        // The weights depend on the class, which a vectorised loop would have
        // to gather: the linear predictions are made one by one, for the
        // columns that use them.
        for (int k = 0; k < linearCount; ++k) {
            const int i = s.linearColumns[k];
            predictions[i] = linearPrediction(rows, first + i, coefficients[s.cls[i]]);
        }
    } else {
        directionalUpToDivision<T, kDifferenceSet, false>(s, rows, first, count, r);
        weighEstimates<T, kDifferenceSet>(s, rows, first, count);
        for (int i = 0; i < count; ++i) {
            const Neighbours<T> v = neighbours<T>(rows, first, i);
            const T plane = lane<T>(v.n + v.w - v.nw);
            const T smooth = smoothAverage<T>(v);
            // medianOfThree
            predictions[i] = std::max(std::min(plane, smooth), std::min(std::max(plane, smooth), s.directional[i]));
        }
    }
}

template <bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void predictChunk(std::int32_t* predictions, const RingRows& rows, int first,
                                                int count, int r, const SetCoefficients& coefficients,
                                                const SetClassFlags& classEnabled) {
    if (fitsNarrowLanes(rows, first, count))
        predictChunk<std::int16_t, kDifferenceSet, kAnalyse>(predictions, rows, first, count, r, coefficients,
                                                             classEnabled);
    else
        predictChunk<std::int32_t, kDifferenceSet, kAnalyse>(predictions, rows, first, count, r, coefficients,
                                                             classEnabled);
}

}  // namespace

bool setChunkFitsNarrowLanes(const RingRows& rows, int first, int count) {
    return fitsNarrowLanes(rows, first, count);
}

PLUX_VECTOR_CLONES
void predictChunkSet(std::int32_t* predictions, const RingRows& rows, int first, int count, int r,
                     bool differenceSet, bool analyse, const SetCoefficients& coefficients,
                     const SetClassFlags& classEnabled) {
    if (differenceSet) {
        if (analyse)
            predictChunk<true, true>(predictions, rows, first, count, r, coefficients, classEnabled);
        else
            predictChunk<true, false>(predictions, rows, first, count, r, coefficients, classEnabled);
    } else {
        if (analyse)
            predictChunk<false, true>(predictions, rows, first, count, r, coefficients, classEnabled);
        else
            predictChunk<false, false>(predictions, rows, first, count, r, coefficients, classEnabled);
    }
}

}  // namespace plux
