// The encoder's set predictions of a chunk, in passes over the chunk: the
// gradient classes and their linear predictions (analysed mode), the
// directional predictor with every branch a select, its weighted division for
// the columns that need one, and the final choice. Each pass is a plain loop
// of 32-bit integer arithmetic over arrays, built for the wider vector units
// too; the division is 64-bit and scalar, as in predictFromSet.
#include "image/enc_set_predictions.h"

#include "image/vector_clones.h"

namespace plux {

namespace {

using set_predictor_detail::absolute;
using set_predictor_detail::maximum;
using set_predictor_detail::minimum;

// The passes are inlined into each build of predictChunkSet, so that each is
// vectorised for that build's processor.

// What the passes hand each other, one entry per column of the chunk.
struct ChunkScratch {
    std::int32_t directional[kTermChunk];  // the directional prediction, once the division is done
    // The three estimates and error measures of the columns whose
    // directional prediction is their weighted average.
    std::int32_t ph[kTermChunk], pv[kTermChunk], p3[kTermChunk];
    std::int32_t eh[kTermChunk], ev[kTermChunk], e3[kTermChunk];
    std::int32_t weighed[kTermChunk];  // 1: the column needs the division
    std::int32_t toWeigh[kTermChunk];  // the indices of those columns, in order
    // Analysed mode: the gradient class, 1 where it predicts linearly, and
    // the indices of those columns.
    std::int32_t cls[kTermChunk];
    std::int32_t classOn[kTermChunk];
    std::int32_t linearColumns[kTermChunk];
};

// The indices of the columns marked non-zero, in order; returns how many.
[[gnu::always_inline]] inline int listMarked(std::int32_t* list, const std::int32_t* marked, int count) {
    int listed = 0;
#pragma GCC unroll 4
    for (int i = 0; i < count; ++i) {
        list[listed] = i;
        listed += marked[i] != 0;
    }
    return listed;
}

// The neighbours of column first + i, as predictFromSet gathers them.
[[gnu::always_inline]] inline set_predictor_detail::Neighbourhood neighbours(const RingRows& rows, int first, int i) {
    return set_predictor_detail::gather(rows, first + i);
}

// Analysed mode: the gradient class of every column (gradientClass of
// set_predictors.h with its choices as selects) and whether it predicts
// linearly.
[[gnu::always_inline]] inline void classify(ChunkScratch& s, const RingRows& rows, int first, int count,
                                            const SetClassFlags& classEnabled) {
    for (int i = 0; i < count; ++i) {
        const set_predictor_detail::Neighbourhood v = neighbours(rows, first, i);
        const int dv = absolute(v.w - v.nw) + absolute(v.ww - v.nww) + absolute(v.n - v.nn) +
                       absolute(v.ne - v.nne) + absolute(v.nn - v.nnn);
        const int dh = absolute(v.w - v.ww) + absolute(v.ww - v.www) + absolute(v.ne - v.n) +
                       absolute(v.n - v.nw) + absolute(v.nne - v.nn);
        const int cv = absolute(v.w - 2 * v.nw + v.nnw) + absolute(v.ww - 2 * v.nww + v.nnww) +
                       absolute(v.n - 2 * v.nn + v.nnn) + absolute(v.ne - 2 * v.nne + v.nnne);
        const int ch = absolute(v.w - 2 * v.ww + v.www) + absolute(v.ww - 2 * v.www + v.wwww) +
                       absolute(v.ne - 2 * v.n + v.nw) + absolute(v.n - 2 * v.nw + v.nww);
        const int sum = dv + dh;
        const int d = dv - dh;
        // classOfGradients' direction code (5 above 60, 3 above 10, 1 from
        // -10 to 10, 2 below -10, 4 below -60) as a sum of comparisons, which
        // vectorises where its chain of choices does not.
        int cls = 1 + (d > 10 ? 2 : 0) + (d > 60 ? 2 : 0) + (d < -10 ? 1 : 0) + (d < -60 ? 2 : 0);
        cls += cv < ch ? 10 : 0;
        cls += sum > 120 ? 5 : 0;
        s.cls[i] = sum <= 28 ? 0 : cls;
    }
    for (int i = 0; i < count; ++i) s.classOn[i] = classEnabled[s.cls[i]] != 0;
}

// The directional predictor of every column (predictDirectional of
// set_predictors.h, its choices as selects) up to its weighted division: the
// flat estimate, or the estimate whose error measure is zero, or the three
// estimates and measures to weigh. In analysed mode a column whose class
// predicts linearly needs no division.
template <bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void directionalUpToDivision(ChunkScratch& s, const RingRows& rows, int first,
                                                           int count, int r) {
    const bool verticalExtrapolation = r > 2;
    for (int i = 0; i < count; ++i) {
        const set_predictor_detail::Neighbourhood v = neighbours(rows, first, i);
        const int gradH = absolute(v.w - v.ww) + absolute(v.nee - v.ne) + absolute(v.ne - v.n) + absolute(v.n - v.nw);
        const int gradV = absolute(v.w - v.nw) + absolute(v.n - v.nn) + absolute(v.ne - v.nne) + absolute(v.nw - v.nnw);
        const int plane = v.n + v.w - v.nw;
        int flat;
        if constexpr (kDifferenceSet) {
            // medianEdge
            const int high = maximum(v.n, v.w), low = minimum(v.n, v.w);
            flat = v.nw >= high ? low : (v.nw <= low ? high : plane);
        } else {
            flat = set_predictor_detail::smoothAverage(v);
        }

        const int curvH = absolute(v.w - 2 * v.ww + v.www) + absolute(v.nee - 2 * v.ne + v.n) +
                          absolute(v.ne - 2 * v.n + v.nw) + absolute(v.n - 2 * v.nw + v.nww);
        const int curvV = absolute(v.w - 2 * v.nw + v.nnw) + absolute(v.n - 2 * v.nn + v.nnn) +
                          absolute(v.ne - 2 * v.nne + v.nnne) + absolute(v.nw - 2 * v.nnw + v.nnnw);
        const int pd = (5 * v.ne + 3 * v.nee) / 8;
        const int edFourth = kDifferenceSet ? absolute(v.nn - (10 * v.nnne + 6 * v.nnnee) / 16)
                                            : absolute(v.nww - (10 * v.nnw + 6 * v.nn) / 16);
        const int ed = absolute(v.w - (10 * v.n + 6 * v.ne) / 16) + absolute(v.n - (10 * v.nne + 6 * v.nnee) / 16) +
                       absolute(v.nw - (10 * v.nn + 6 * v.nne) / 16) + edFourth;
        int p3 = pd;
        int e3 = ed;
        if constexpr (kDifferenceSet) {
            const int ep = absolute(v.w - v.ww - v.nw + v.nww) + absolute(v.n - v.nw - v.nn + v.nnw) +
                           absolute(v.nw - v.nww - v.nnw + v.nnww) + absolute(v.ne - v.n - v.nne + v.nn);
            const bool close = absolute(ep - ed) <= 7;
            p3 = close ? (pd + plane) / 2 : (ed < ep ? pd : plane);
            e3 = close ? (ed + ep) / 2 : (ed < ep ? ed : ep);
        }
        const bool extrapolateH = curvH < gradH && first + i > 2;
        const int ph = extrapolateH ? (3 * v.w - v.ww) / 2 : v.w;
        const int eh = extrapolateH ? (gradH + curvH) / 2 : gradH;
        const bool extrapolateV = curvV < gradV && verticalExtrapolation;
        const int pv = extrapolateV ? (3 * v.n - v.nn) / 2 : v.n;
        const int ev = extrapolateV ? (gradV + curvV) / 2 : gradV;

        const bool isFlat = gradH + gradV <= 19;
        const int unweighed = ev == 0 ? pv : (eh == 0 ? ph : p3);
        s.directional[i] = isFlat ? flat : unweighed;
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

// weightedEstimate's division, for the columns marked weighed.
template <bool kDifferenceSet>
[[gnu::always_inline]] inline void weighEstimates(ChunkScratch& s, const RingRows& rows, int first, int count) {
    const int toWeigh = listMarked(s.toWeigh, s.weighed, count);
    const std::int16_t* p1 = rows.row1 + first;
    constexpr std::int64_t fH = kDifferenceSet ? 3 : 2;
    constexpr std::int64_t fV = kDifferenceSet ? 3 : 2;
    constexpr std::int64_t f3 = kDifferenceSet ? 2 : 1;
    for (int k = 0; k < toWeigh; ++k) {
        const int i = s.toWeigh[k];
        const std::int64_t eh = s.eh[i], ev = s.ev[i], e3 = s.e3[i];
        const std::int64_t wH = fH * ev * e3;
        const std::int64_t wV = fV * eh * e3;
        const std::int64_t w3 = f3 * eh * ev;
        const std::int64_t d = wH + wV + w3;
        const std::int64_t numerator =
            wH * s.ph[i] + wV * s.pv[i] + w3 * s.p3[i] + 30 * static_cast<std::int64_t>(p1[i + 1] - p1[i - 1]) + d / 2;
        s.directional[i] = static_cast<std::int32_t>(numerator / d);
    }
}

template <bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void predictChunk(std::int32_t* predictions, const RingRows& rows, int first,
                                                int count, int r,
                                                const SetCoefficients& coefficients,
                                                const SetClassFlags& classEnabled) {
    ChunkScratch s;
    if constexpr (kAnalyse) classify(s, rows, first, count, classEnabled);
    directionalUpToDivision<kDifferenceSet, kAnalyse>(s, rows, first, count, r);
    weighEstimates<kDifferenceSet>(s, rows, first, count);
    if constexpr (kAnalyse) {
        for (int i = 0; i < count; ++i) predictions[i] = s.directional[i];
        // The weights depend on the class, which a vectorised loop would have
        // to gather: the linear predictions are made one by one, for the
        // columns that use them.
        const int linearCount = listMarked(s.linearColumns, s.classOn, count);
        for (int k = 0; k < linearCount; ++k) {
            const int i = s.linearColumns[k];
            predictions[i] = set_predictor_detail::predictLinear(neighbours(rows, first, i),
                                                                 coefficients[s.cls[i]]);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const set_predictor_detail::Neighbourhood v = neighbours(rows, first, i);
            predictions[i] = set_predictor_detail::medianOfThree(v.n + v.w - v.nw, set_predictor_detail::smoothAverage(v),
                                                                 s.directional[i]);
        }
    }
}

}  // namespace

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
