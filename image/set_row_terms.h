// The set predictors along a row, fast. Most of what the directional
// predictor and the gradient class add up reads only the three rows above the
// one being coded, and those rows are final before the row starts. So for a
// chunk of columns those parts are summed once, in plain loops over the rows
// that the compiler vectorises, and each sample then adds only the terms that
// involve its own row (W and the values left of it). The results are those
// of set_predictors.h bit for bit: the same integer expressions, regrouped
// only where addition is exact.
#pragma once

#include <cstdint>

#include "image/codec_rings.h"  // kTermChunk
#include "image/set_predictors.h"
#include "image/simd.h"

namespace plux {

struct SetRowTerms {
    // Entry i belongs to column firstColumn + i; neighbour names are those
    // of that column.
    int firstColumn = 0;
    std::int32_t gradH[kTermChunk];  // |NEE-NE| + |NE-N| + |N-NW|
    std::int32_t gradV[kTermChunk];  // |N-NN| + |NE-NNE| + |NW-NNW|
    std::int32_t curvH[kTermChunk];  // |NEE-2NE+N| + |NE-2N+NW| + |N-2NW+NWW|
    std::int32_t curvV[kTermChunk];  // |N-2NN+NNN| + |NE-2NNE+NNNE| + |NW-2NNW+NNNW|
    std::int32_t ed[kTermChunk];     // the three diagonal error terms above W's row
    std::int32_t toW[kTermChunk];    // (10N + 6NE) / 16, which the diagonal error compares W with
    std::int32_t curveW[kTermChunk]; // 2NW - NNW, which the vertical curvature compares W with
    std::int32_t pd[kTermChunk];     // (5NE + 3NEE) / 8, the diagonal estimate
    std::int32_t slope[kTermChunk];  // (NE - NW) / 4, the smooth average's part from the row above
    std::int32_t ep[kTermChunk];     // difference sets: the three plane error terms above W's row
    std::int32_t stepNW[kTermChunk]; // difference sets: NW - NWW
    // Combined from the terms above, so that a sample loads fewer values.
    std::int32_t flatRoom[kTermChunk];       // 19 - gradH - gradV, the room the flat test leaves W's terms
    std::int32_t extrapolatedN[kTermChunk];  // (3N - NN) / 2, the vertical extrapolation
    std::int32_t tilt[kTermChunk];           // 30 (NE - NW), the weighted estimate's rounding tilt
    // Analysed mode: the parts of the gradient class's sums above W's row.
    std::int32_t classV[kTermChunk];   // |N-NN| + |NE-NNE| + |NN-NNN|
    std::int32_t classH[kTermChunk];   // |NE-N| + |N-NW| + |NNE-NN|
    std::int32_t classCV[kTermChunk];  // |N-2NN+NNN| + |NE-2NNE+NNNE|
    std::int32_t classCH[kTermChunk];  // |NE-2N+NW| + |N-2NW+NWW|
};

namespace set_row_detail {

using set_predictor_detail::absolute;

// Fills entries begin .. end-1 of the terms of a chunk from column `first` on
// (end <= kTermChunk, 1 <= first, first+end <= width) from rows r-1 .. r-3,
// in 32-bit arithmetic, exact for any cells.
template <bool kDifferenceSet, bool kAnalyse>
[[gnu::always_inline]] inline void prepare(SetRowTerms& t, const RingRows& rows, int first, int begin, int end) {
    using namespace set_predictor_detail;
    t.firstColumn = first;
    for (int i = begin; i < end; ++i) {
        // The rows-above parts of the rule's sums (set_predictors.h); the
        // loads of row r that gather makes are dropped, no part reads them.
        const Neighbourhood v = gather(rows, first + i);
        const EdgeGradients<int> above = edgeGradientsAbove(v);
        t.gradH[i] = above.gradH;
        t.gradV[i] = above.gradV;
        t.curvH[i] = above.curvH;
        t.curvV[i] = above.curvV;
        t.toW[i] = diagonalAbove(v.n, v.ne);
        t.curveW[i] = 2 * v.nw - v.nnw;
        t.pd[i] = diagonalEstimate(v.ne, v.nee);
        t.slope[i] = (v.ne - v.nw) / 4;
        t.flatRoom[i] = 19 - t.gradH[i] - t.gradV[i];
        t.extrapolatedN[i] = (3 * v.n - v.nn) / 2;
        t.tilt[i] = 30 * (v.ne - v.nw);
    }
    for (int i = begin; i < end; ++i) t.ed[i] = diagonalErrorAbove(gather(rows, first + i), kDifferenceSet);
    if constexpr (kDifferenceSet) {
        for (int i = begin; i < end; ++i) {
            const Neighbourhood v = gather(rows, first + i);
            t.ep[i] = planeErrorAbove(v);
            t.stepNW[i] = v.nw - v.nww;
        }
    }
    if constexpr (kAnalyse) {
        for (int i = begin; i < end; ++i) {
            const ClassGradients<int> above = classGradientsAbove(gather(rows, first + i));
            t.classV[i] = above.dv;
            t.classH[i] = above.dh;
            t.classCV[i] = above.cv;
            t.classCH[i] = above.ch;
        }
    }
}

// The four neighbours every prediction from the terms reads, W, WW, N and
// NW, straight from the ring rows (which costs no more than reading them
// from the terms, and spares the chunk loops two rows of terms). Entry i of
// the terms is column x.
struct NearNeighbours {
    int w, ww, n, nw;
    int i;
};

inline NearNeighbours nearNeighbours(const RingRows& rows, int x, int i) {
    return {rows.row0[x - 1], rows.row0[x - 2], rows.row1[x], rows.row1[x - 1], i};
}

// A curvature term that no gradient sum reaches (those stay below 2^19, and
// the curvature sum with it below 2^31), for the columns and rows where an
// extrapolation is not used.
constexpr std::int32_t kNoExtrapolation = 1 << 30;

// Columns 1 and 2 take no horizontal extrapolation, rows 1 and 2 no vertical
// one: each waits for x > 2 or r > 2, where the margin no longer feeds it.
inline void ruleOutEdgeExtrapolation(SetRowTerms& t, int r, int first, int count) {
    for (int i = 0; i < count && first + i <= 2; ++i) t.curvH[i] = kNoExtrapolation;
    if (r <= 2)
        for (int i = 0; i < count; ++i) t.curvV[i] = kNoExtrapolation;
}

// (W + N) / 2 + (NE - NW) / 4, the second half from the terms.
inline int smoothAverage(const NearNeighbours& v, const SetRowTerms& t) { return (v.w + v.n) / 2 + t.slope[v.i]; }

// The directional predictor's flat test: its gradient sums are small,
// |W-WW| + |W-NW| + the row-above sums <= 19.
inline bool isFlat(const NearNeighbours& v, const SetRowTerms& t) {
    return absolute(v.w - v.ww) + absolute(v.w - v.nw) <= t.flatRoom[v.i];
}

// The median edge detector on N, W and NW.
inline int medianEdge(const NearNeighbours& v) {
    set_predictor_detail::Neighbourhood e{};
    e.w = v.w;
    e.n = v.n;
    e.nw = v.nw;
    return set_predictor_detail::medianEdge(e);
}

// A difference set's median in a flat area: median(P, S, E) of the plane
// estimate P = N+W-NW, the smooth average S and the directional prediction,
// which there is the median edge E = median(N, W, P) = P clamped to
// [min(N, W), max(N, W)]. All by minimum and maximum, which compile to
// conditional moves: which of N, W, NW lies between the others follows the
// image, and branches on it are often mispredicted.
inline int flatDifferenceMedian(const NearNeighbours& v, const SetRowTerms& t) {
    using set_predictor_detail::maximum;
    using set_predictor_detail::minimum;
    const int plane = v.n + v.w - v.nw;
    const int edge = minimum(maximum(plane, minimum(v.n, v.w)), maximum(v.n, v.w));
    const int smooth = smoothAverage(v, t);
    return maximum(minimum(plane, smooth), minimum(maximum(plane, smooth), edge));
}

using simd::selectBothIfLess;

// x / 2 for 0 <= x < 2^31, as a shift: every error sum halved below is
// made of absolute values and row-above sums below 2^20 (an extrapolation
// is averaged in only where its curvature is below the gradient).
inline int halfOfNonNegative(int x) { return static_cast<int>(static_cast<unsigned>(x) >> 1); }

// The directional predictor outside a flat area (its flat test failed):
// set_predictor_detail::weightedEstimate with every part that reads only
// the rows above taken from the terms. Columns 1 and 2 carry a horizontal
// curvature and rows 1 and 2 a vertical one so large that the extrapolation
// is never chosen, which is the estimate's own rule there.
template <bool kDifferenceSet>
inline int weightedFromTerms(const NearNeighbours& v, const SetRowTerms& t, const RingRows& rows, int x) {
    using set_predictor_detail::absolute;
    const int i = v.i;
    const int stepW = v.w - v.ww;
    const int gradH = absolute(stepW) + t.gradH[i];
    const int gradV = absolute(v.w - v.nw) + t.gradV[i];
    const int www = rows.row0[x - 3];
    const int curvH = absolute(stepW - (v.ww - www)) + t.curvH[i];
    const int curvV = absolute(v.w - t.curveW[i]) + t.curvV[i];
    int ph = v.w;
    int eh = gradH;
    if constexpr (!kDifferenceSet) {
        // A sample set's extrapolation choices follow the image and are
        // mispredicted about as often as not: both sides are computed and
        // selected, which measured 5 % faster for the decoder as a whole.
        // (The difference sets' choices cost more instructions as selects
        // than their misses cost time.)
        selectBothIfLess(curvH, gradH, ph, (3 * v.w - v.ww) / 2, eh, halfOfNonNegative(gradH + curvH));
    } else if (curvH < gradH) {
        ph = (3 * v.w - v.ww) / 2;
        eh = halfOfNonNegative(gradH + curvH);
    }
    int pv = v.n;
    int ev = gradV;
    if constexpr (!kDifferenceSet) {  // as above
        selectBothIfLess(curvV, gradV, pv, t.extrapolatedN[i], ev, halfOfNonNegative(gradV + curvV));
    } else if (curvV < gradV) {
        pv = t.extrapolatedN[i];
        ev = halfOfNonNegative(gradV + curvV);
    }

    if (ev == 0) return pv;
    if (eh == 0) return ph;

    // The diagonal estimate only after the two exits that do not need it:
    // its values are then not live across them.
    const int ed = absolute(v.w - t.toW[i]) + t.ed[i];

    int p3 = t.pd[i];
    int e3 = ed;
    if constexpr (kDifferenceSet) {
        const int ep = absolute(stepW - t.stepNW[i]) + t.ep[i];
        const int pp = v.n + v.w - v.nw;
        // |ep - ed| <= 7 as one unsigned compare (both sums stay below 2^20).
        if (static_cast<unsigned>(ep - ed + 7) <= 14u) {
            p3 = (p3 + pp) / 2;
            e3 = halfOfNonNegative(ed + ep);
        } else if (!(ed < ep)) {
            p3 = pp;
            e3 = ep;
        }
    }
    if (e3 == 0) return p3;

    // The three errors are positive here: widened through unsigned, they
    // need no sign extension, and d > 0 halves with a plain shift.
    const std::int64_t fH = kDifferenceSet ? 3 : 2;
    const std::int64_t fV = kDifferenceSet ? 3 : 2;
    const std::int64_t f3 = kDifferenceSet ? 2 : 1;
    const std::int64_t ev64 = static_cast<std::uint32_t>(ev);
    const std::int64_t eh64 = static_cast<std::uint32_t>(eh);
    const std::int64_t e364 = static_cast<std::uint32_t>(e3);
    const std::int64_t wH = fH * ev64 * e364;
    const std::int64_t wV = fV * eh64 * e364;
    const std::int64_t w3 = f3 * eh64 * ev64;
    const std::int64_t d = wH + wV + w3;
    const std::int64_t halfD = static_cast<std::int64_t>(static_cast<std::uint64_t>(d) >> 1);
    const std::int64_t numerator = wH * ph + wV * pv + w3 * p3 + t.tilt[i] + halfD;
    return static_cast<int>(numerator / d);
}

template <bool kDifferenceSet>
inline int directional(const NearNeighbours& v, const SetRowTerms& t, const RingRows& rows, int x) {
    if (isFlat(v, t)) return kDifferenceSet ? medianEdge(v) : smoothAverage(v, t);
    return weightedFromTerms<kDifferenceSet>(v, t, rows, x);
}

inline int gradientClass(const NearNeighbours& v, const SetRowTerms& t, const RingRows& rows, int x) {
    const int i = v.i;
    const int www = rows.row0[x - 3], wwww = rows.row0[x - 4];
    const int nww = rows.row1[x - 2], nnww = rows.row2[x - 2];
    const int dv = absolute(v.w - v.nw) + absolute(v.ww - nww) + t.classV[i];
    const int dh = absolute(v.w - v.ww) + absolute(v.ww - www) + t.classH[i];
    const int cv = absolute(v.w - t.curveW[i]) + absolute(v.ww - 2 * nww + nnww) + t.classCV[i];
    const int ch = absolute(v.w - 2 * v.ww + www) + absolute(v.ww - 2 * www + wwww) + t.classCH[i];
    return set_predictor_detail::classOfGradients(dv, dh, cv, ch);
}

}  // namespace set_row_detail

// Fills `t` for columns first .. first+count-1 of row r, which `rows` sees
// (count <= kTermChunk, 1 <= first, first+count <= width, r >= 1). Out of
// line: it runs once per chunk, and is built for the wider vector units too.
void prepareSetRowTerms(SetRowTerms& t, const RingRows& rows, int r, int first, int count, bool differenceSet,
                        bool analyse);

// The analysed prediction: the gradient class picks the linear weights or,
// where the class is disabled, the directional predictor.
template <bool kDifferenceSet>
[[gnu::always_inline]] inline int predictAnalysedFromTerms(const RingRows& rows, const SetRowTerms& t, int x,
                                                           const SetCoefficients& coefficients,
                                                           const SetClassFlags& classEnabled) {
    using namespace set_row_detail;
    const NearNeighbours v = nearNeighbours(rows, x, x - t.firstColumn);
    const int cls = gradientClass(v, t, rows, x);
    if (classEnabled[cls] == 0) return directional<kDifferenceSet>(v, t, rows, x);
    return set_predictor_detail::predictLinear(set_predictor_detail::gather(rows, x), coefficients[cls]);
}

// predictFromSet at column x of the row whose terms `t` holds (x within the
// chunk), for a set of the kind given at compile time; `i` is x's entry,
// x - t.firstColumn, which a caller with several sets' terms of one chunk
// computes once. Always inline: the decoder's sample loop calls it per set
// with constant arguments, and a call there costs more than the whole flat
// exit.
template <bool kDifferenceSet>
[[gnu::always_inline]] inline int predictFromTermsAt(const RingRows& rows, const SetRowTerms& t, int x, int i,
                                                     bool analyse, const SetCoefficients& coefficients,
                                                     const SetClassFlags& classEnabled) {
    using namespace set_row_detail;
    // Analysed mode is the rarer one: marked so, its code stays off the
    // common path, which otherwise runs some of its loads early.
    if (analyse) [[unlikely]]
        return predictAnalysedFromTerms<kDifferenceSet>(rows, t, x, coefficients, classEnabled);
    const NearNeighbours v = nearNeighbours(rows, x, i);
    // The median of the plane estimate N+W-NW, the smooth average and the
    // directional prediction.
    if (isFlat(v, t)) {
        // In a flat area a sample set's directional prediction is the smooth
        // average, which is then the median.
        if (!kDifferenceSet) return smoothAverage(v, t);
        return flatDifferenceMedian(v, t);
    }
    return set_predictor_detail::medianOfThree(v.n + v.w - v.nw, smoothAverage(v, t),
                                               weightedFromTerms<kDifferenceSet>(v, t, rows, x));
}

// The same for a single set: row r's terms in `t` also carry what depends
// on r, so the row is not an argument.
template <bool kDifferenceSet>
[[gnu::always_inline]] inline int predictFromTerms(const RingRows& rows, const SetRowTerms& t, int x, bool analyse,
                                                   const SetCoefficients& coefficients,
                                                   const SetClassFlags& classEnabled) {
    return predictFromTermsAt<kDifferenceSet>(rows, t, x, x - t.firstColumn, analyse, coefficients, classEnabled);
}

}  // namespace plux
