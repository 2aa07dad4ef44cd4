// The six predictor sets: median, directional and linear prediction of one
// value of a sample or difference ring, and the gradient class that selects a
// set's linear weights. Pure functions of the ring rows and the position; they
// run up to three times per coded sample, so they live here inline.
#pragma once

#include <cstdint>

#include "image/row_ring.h"

namespace plux {

constexpr int kSetCount = 6;
constexpr int kClassCount = 21;
constexpr int kTapCount = 12;

using SetCoefficients = std::int32_t[kClassCount][kTapCount];
using SetClassFlags = std::int32_t[kClassCount];

// Preconditions for all: 1 <= x <= width-1, r >= 1. `set` 0..2 predicts a
// sample ring, 3..5 a difference ring.
inline int predictMedian(const RingRows& rows, int x, int r, int set);
inline int predictDirectional(const RingRows& rows, int x, int r, int set);
inline int gradientClass(const RingRows& rows, int x);
// The linear prediction with one class's twelve weights (units of 1/1024).
inline int predictLinear(const RingRows& rows, int x, const std::int32_t (&weights)[kTapCount]);
inline int predictFromSet(const RingRows& rows, int x, int r, int set, bool analyse,
                          const SetCoefficients& coefficients, const SetClassFlags& classEnabled);

namespace set_predictor_detail {

// Arithmetic in values of type Lane: int in the rule, 16-bit lanes in the
// encoder's fast paths, which take them only where every intermediate fits
// (docs/CODEC.md, Bounds). Each result is cast back to Lane: no operation
// for int, exact within those bounds, and what lets the compiler keep the
// narrow lanes.
template <class Lane>
[[gnu::always_inline]] inline Lane lane(int v) {
    return static_cast<Lane>(v);
}
template <class Lane>
[[gnu::always_inline]] inline Lane magnitude(Lane v) {
    return static_cast<Lane>(v < 0 ? -v : v);
}
// |a - b|
template <class Lane>
[[gnu::always_inline]] inline Lane gap(Lane a, Lane b) {
    return magnitude<Lane>(lane<Lane>(a - b));
}
// |a - 2b + c|
template <class Lane>
[[gnu::always_inline]] inline Lane bend(Lane a, Lane b, Lane c) {
    return magnitude<Lane>(lane<Lane>(a - 2 * b + c));
}
// |a - b - c + d|, the plane estimate's error at one place.
template <class Lane>
[[gnu::always_inline]] inline Lane planeGap(Lane a, Lane b, Lane c, Lane d) {
    return magnitude<Lane>(lane<Lane>(a - b - c + d));
}

// Every neighbour any set predictor reads, widened to Lane (32 bits in the
// rule) before any arithmetic. Gathered once per call; the compiler drops
// the loads a caller does not use.
template <class Lane>
struct Neighbours {
    Lane w, ww, www, wwww;
    Lane nee, ne, n, nw, nww;
    Lane nnee, nne, nn, nnw, nnww;
    Lane nnnee, nnne, nnn, nnnw;
};
using Neighbourhood = Neighbours<int>;

template <class Lane = int>
inline Neighbours<Lane> gather(const RingRows& rows, int x) {
    const std::int16_t* c = rows.row0 + x;
    const std::int16_t* p1 = rows.row1 + x;
    const std::int16_t* p2 = rows.row2 + x;
    const std::int16_t* p3 = rows.row3 + x;
    return {c[-1],  c[-2],  c[-3], c[-4],           //
            p1[2],  p1[1],  p1[0], p1[-1], p1[-2],  //
            p2[2],  p2[1],  p2[0], p2[-1], p2[-2],  //
            p3[2],  p3[1],  p3[0], p3[-1]};
}

inline int absolute(int v) { return v < 0 ? -v : v; }
inline int minimum(int a, int b) { return a < b ? a : b; }
inline int maximum(int a, int b) { return a > b ? a : b; }

inline int medianOfThree(int a, int b, int c) {
    return maximum(minimum(a, b), minimum(maximum(a, b), c));
}

// The median edge detector: picks N or W across an edge, the plane otherwise.
inline int medianEdge(const Neighbourhood& v) {
    if (v.nw >= maximum(v.n, v.w)) return minimum(v.n, v.w);
    if (v.nw <= minimum(v.n, v.w)) return maximum(v.n, v.w);
    return v.n + v.w - v.nw;
}

inline int smoothAverage(const Neighbourhood& v) { return (v.w + v.n) / 2 + (v.ne - v.nw) / 4; }

// The diagonal estimate, one row up and 1.375 columns to the right of the
// value predicted: (5 NE + 3 NEE) / 8. Its error measure compares four
// known values with the same estimate made one row further up,
// diagonalAbove(b, c) = (10 b + 6 c) / 16 from the two values above and
// above-right of the place. In values of type Lane: int in the rule, 16-bit
// lanes or vectors of them in the fast paths, where the casts are exact. A
// vector path may pass the weights as vectors of Factor whose values the
// compiler cannot see: it then multiplies, one instruction, where for a
// known weight it would shift and add.
template <class Lane, class Factor = int>
[[gnu::always_inline]] inline Lane diagonalEstimate(Lane ne, Lane nee, Factor five = 5, Factor three = 3) {
    return static_cast<Lane>(static_cast<Lane>(five * ne + three * nee) / 8);
}
template <class Lane, class Factor = int>
[[gnu::always_inline]] inline Lane diagonalAbove(Lane b, Lane c, Factor ten = 10, Factor six = 6) {
    return static_cast<Lane>(static_cast<Lane>(ten * b + six * c) / 16);
}
// |a - diagonalAbove(b, c)|, the diagonal estimate's error at one place.
template <class Lane>
[[gnu::always_inline]] inline Lane diagonalGap(Lane a, Lane b, Lane c) {
    return gap<Lane>(a, diagonalAbove<Lane>(b, c));
}

// The gradient sums. Each is its terms in the row of the value predicted
// (W and left of it) plus its terms in the rows above, written apart
// because the decoder's rows sum the second part once for a chunk of
// columns (set_row_terms.h).

// The gradient class's: vertical and horizontal gradients and curvatures.
template <class Lane>
struct ClassGradients {
    Lane dv, dh, cv, ch;
};

template <class Lane>
[[gnu::always_inline]] inline ClassGradients<Lane> classGradientsAbove(const Neighbours<Lane>& v) {
    return {lane<Lane>(gap<Lane>(v.n, v.nn) + gap<Lane>(v.ne, v.nne) + gap<Lane>(v.nn, v.nnn)),
            lane<Lane>(gap<Lane>(v.ne, v.n) + gap<Lane>(v.n, v.nw) + gap<Lane>(v.nne, v.nn)),
            lane<Lane>(bend<Lane>(v.n, v.nn, v.nnn) + bend<Lane>(v.ne, v.nne, v.nnne)),
            lane<Lane>(bend<Lane>(v.ne, v.n, v.nw) + bend<Lane>(v.n, v.nw, v.nww))};
}

template <class Lane>
[[gnu::always_inline]] inline ClassGradients<Lane> classGradients(const Neighbours<Lane>& v) {
    const ClassGradients<Lane> above = classGradientsAbove(v);
    return {lane<Lane>(gap<Lane>(v.w, v.nw) + gap<Lane>(v.ww, v.nww) + above.dv),
            lane<Lane>(gap<Lane>(v.w, v.ww) + gap<Lane>(v.ww, v.www) + above.dh),
            lane<Lane>(bend<Lane>(v.w, v.nw, v.nnw) + bend<Lane>(v.ww, v.nww, v.nnww) + above.cv),
            lane<Lane>(bend<Lane>(v.w, v.ww, v.www) + bend<Lane>(v.ww, v.www, v.wwww) + above.ch)};
}

// The directional predictor's: horizontal and vertical gradients and
// curvatures, and the error measures of the diagonal and plane estimates.
template <class Lane>
struct EdgeGradients {
    Lane gradH, gradV, curvH, curvV;
};

template <class Lane>
[[gnu::always_inline]] inline EdgeGradients<Lane> edgeGradientsAbove(const Neighbours<Lane>& v) {
    return {lane<Lane>(gap<Lane>(v.nee, v.ne) + gap<Lane>(v.ne, v.n) + gap<Lane>(v.n, v.nw)),
            lane<Lane>(gap<Lane>(v.n, v.nn) + gap<Lane>(v.ne, v.nne) + gap<Lane>(v.nw, v.nnw)),
            lane<Lane>(bend<Lane>(v.nee, v.ne, v.n) + bend<Lane>(v.ne, v.n, v.nw) + bend<Lane>(v.n, v.nw, v.nww)),
            lane<Lane>(bend<Lane>(v.n, v.nn, v.nnn) + bend<Lane>(v.ne, v.nne, v.nnne) +
                       bend<Lane>(v.nw, v.nnw, v.nnnw))};
}

template <class Lane>
[[gnu::always_inline]] inline EdgeGradients<Lane> edgeGradients(const Neighbours<Lane>& v) {
    const EdgeGradients<Lane> above = edgeGradientsAbove(v);
    return {lane<Lane>(gap<Lane>(v.w, v.ww) + above.gradH), lane<Lane>(gap<Lane>(v.w, v.nw) + above.gradV),
            lane<Lane>(bend<Lane>(v.w, v.ww, v.www) + above.curvH),
            lane<Lane>(bend<Lane>(v.w, v.nw, v.nnw) + above.curvV)};
}

// The diagonal estimate's error measure: four known values against the
// same estimate one row further up; the fourth is NN for a difference set,
// NWW for a sample set.
template <class Lane>
[[gnu::always_inline]] inline Lane diagonalErrorAbove(const Neighbours<Lane>& v, bool differenceSet) {
    const Lane fourth =
        differenceSet ? diagonalGap<Lane>(v.nn, v.nnne, v.nnnee) : diagonalGap<Lane>(v.nww, v.nnw, v.nn);
    return lane<Lane>(diagonalGap<Lane>(v.n, v.nne, v.nnee) + diagonalGap<Lane>(v.nw, v.nn, v.nne) + fourth);
}

template <class Lane>
[[gnu::always_inline]] inline Lane diagonalError(const Neighbours<Lane>& v, bool differenceSet) {
    return lane<Lane>(diagonalGap<Lane>(v.w, v.n, v.ne) + diagonalErrorAbove(v, differenceSet));
}

// The plane estimate's error measure (difference sets only).
template <class Lane>
[[gnu::always_inline]] inline Lane planeErrorAbove(const Neighbours<Lane>& v) {
    return lane<Lane>(planeGap<Lane>(v.n, v.nw, v.nn, v.nnw) + planeGap<Lane>(v.nw, v.nww, v.nnw, v.nnww) +
                      planeGap<Lane>(v.ne, v.n, v.nne, v.nn));
}

template <class Lane>
[[gnu::always_inline]] inline Lane planeError(const Neighbours<Lane>& v) {
    return lane<Lane>(planeGap<Lane>(v.w, v.ww, v.nw, v.nww) + planeErrorAbove(v));
}

// The class from the four gradient sums: smooth, then the direction code,
// less vertical than horizontal curvature, high activity.
inline int classOfGradients(int dv, int dh, int cv, int ch) {
    const int s = dv + dh;
    if (s <= 28) return 0;
    const int d = dv - dh;
    int cls;
    if (d > 60)
        cls = 5;
    else if (d < -60)
        cls = 4;
    else if (d > 10)
        cls = 3;
    else if (d >= -10)
        cls = 1;
    else
        cls = 2;
    if (cv < ch) cls += 10;
    if (s > 120) cls += 5;
    return cls;
}

// The encoder's fast path of classOfGradients: the same class with no
// branch, so that a loop over a chunk of columns vectorises. The direction
// code is a sum of comparisons (1, plus 2 above 10 and 2 more above 60, plus
// 1 below -10 and 2 more below -60). Computed in values of type Lane, 16-bit
// where the sums fit (dv + dh is the largest); every result is cast back,
// which for such sums is exact and lets the compiler keep 16-bit lanes.
template <class Lane>
[[gnu::always_inline]] inline Lane classOfGradientsInLanes(Lane dv, Lane dh, Lane cv, Lane ch) {
    const Lane s = static_cast<Lane>(dv + dh);
    const Lane d = static_cast<Lane>(dv - dh);
    Lane cls = static_cast<Lane>(1 + (d > 10 ? 2 : 0) + (d > 60 ? 2 : 0) + (d < -10 ? 1 : 0) + (d < -60 ? 2 : 0));
    cls = static_cast<Lane>(cls + (cv < ch ? 10 : 0));
    cls = static_cast<Lane>(cls + (s > 120 ? 5 : 0));
    return s <= 28 ? Lane{0} : cls;
}

inline int gradientClass(const Neighbourhood& v) {
    const ClassGradients<int> g = classGradients(v);
    return classOfGradients(g.dv, g.dh, g.cv, g.ch);
}

// The flat-area estimate: smooth average for samples, median edge for
// differences.
inline int flatEstimate(const Neighbourhood& v, bool differenceSet) {
    return differenceSet ? medianEdge(v) : smoothAverage(v);
}

// What the directional predictor weighs outside a flat area: its gradient
// and curvature sums, the diagonal estimate and the error measures of the
// diagonal (ed) and, for difference sets, plane (ep) estimates.
struct EdgeMeasures {
    int gradH, gradV, curvH, curvV;
    int pd, ed, ep;
};

// The directional predictor's choice among its horizontal, vertical and
// third estimates, given the measures. Only w, ww, n, nn, ne and nw of `v`
// are read.
inline int weightedEstimate(const Neighbourhood& v, const EdgeMeasures& m, int x, int r, bool differenceSet) {
    int p3 = m.pd;
    int e3 = m.ed;
    if (differenceSet) {
        const int pp = v.n + v.w - v.nw;
        if (absolute(m.ep - m.ed) <= 7) {
            p3 = (m.pd + pp) / 2;
            e3 = (m.ed + m.ep) / 2;
        } else if (!(m.ed < m.ep)) {
            p3 = pp;
            e3 = m.ep;
        }
    }

    // Extrapolation needs two known values beyond the neighbour, so it waits
    // for x > 2 and r > 2 where the margin no longer feeds it.
    int ph = v.w;
    int eh = m.gradH;
    if (m.curvH < m.gradH && x > 2) {
        ph = (3 * v.w - v.ww) / 2;
        eh = (m.gradH + m.curvH) / 2;
    }
    int pv = v.n;
    int ev = m.gradV;
    if (m.curvV < m.gradV && r > 2) {
        pv = (3 * v.n - v.nn) / 2;
        ev = (m.gradV + m.curvV) / 2;
    }

    if (ev == 0) return pv;
    if (eh == 0) return ph;
    if (e3 == 0) return p3;

    // Each estimate weighs by its factor over its own error measure; the
    // products of two error measures and an estimate need 64 bits.
    const std::int64_t fH = differenceSet ? 3 : 2;
    const std::int64_t fV = differenceSet ? 3 : 2;
    const std::int64_t f3 = differenceSet ? 2 : 1;
    const std::int64_t wH = fH * ev * e3;
    const std::int64_t wV = fV * eh * e3;
    const std::int64_t w3 = f3 * eh * ev;
    const std::int64_t d = wH + wV + w3;
    const std::int64_t numerator =
        wH * ph + wV * pv + w3 * p3 + 30 * static_cast<std::int64_t>(v.ne - v.nw) + d / 2;
    return static_cast<int>(numerator / d);
}

inline int predictDirectional(const Neighbourhood& v, int x, int r, int set) {
    const bool differenceSet = set >= 3;
    const EdgeGradients<int> g = edgeGradients(v);
    EdgeMeasures m;
    m.gradH = g.gradH;
    m.gradV = g.gradV;
    if (m.gradH + m.gradV <= 19) return flatEstimate(v, differenceSet);
    m.curvH = g.curvH;
    m.curvV = g.curvV;
    m.pd = diagonalEstimate(v.ne, v.nee);
    m.ed = diagonalError(v, differenceSet);
    m.ep = differenceSet ? planeError(v) : 0;
    return weightedEstimate(v, m, x, r, differenceSet);
}

inline int predictMedian(const Neighbourhood& v, int x, int r, int set) {
    return medianOfThree(v.n + v.w - v.nw, smoothAverage(v), predictDirectional(v, x, r, set));
}

inline int predictLinear(const Neighbourhood& v, const std::int32_t (&weights)[kTapCount]) {
    const int taps[kTapCount] = {v.w, v.ww, v.www, v.wwww, v.nee, v.ne, v.n, v.nw, v.nww, v.nne, v.nn, v.nnn};
    // Saturated weights times a sample can exceed 32 bits: the sum wraps
    // modulo 2^32 by design, done unsigned so the wrap is defined.
    std::uint32_t sum = 512;
    for (int t = 0; t < kTapCount; ++t)
        sum += static_cast<std::uint32_t>(weights[t]) * static_cast<std::uint32_t>(taps[t]);
    // Arithmetic shift: rounds toward minus infinity (-1 stays -1).
    return static_cast<std::int32_t>(sum) >> 10;
}

}  // namespace set_predictor_detail

inline int predictMedian(const RingRows& rows, int x, int r, int set) {
    return set_predictor_detail::predictMedian(set_predictor_detail::gather(rows, x), x, r, set);
}

inline int predictDirectional(const RingRows& rows, int x, int r, int set) {
    return set_predictor_detail::predictDirectional(set_predictor_detail::gather(rows, x), x, r, set);
}

inline int gradientClass(const RingRows& rows, int x) {
    return set_predictor_detail::gradientClass(set_predictor_detail::gather(rows, x));
}

inline int predictLinear(const RingRows& rows, int x, const std::int32_t (&weights)[kTapCount]) {
    return set_predictor_detail::predictLinear(set_predictor_detail::gather(rows, x), weights);
}

inline int predictFromSet(const RingRows& rows, int x, int r, int set, bool analyse,
                          const SetCoefficients& coefficients, const SetClassFlags& classEnabled) {
    const set_predictor_detail::Neighbourhood v = set_predictor_detail::gather(rows, x);
    if (!analyse) return set_predictor_detail::predictMedian(v, x, r, set);
    const int cls = set_predictor_detail::gradientClass(v);
    if (classEnabled[cls] == 0) return set_predictor_detail::predictDirectional(v, x, r, set);
    return set_predictor_detail::predictLinear(v, coefficients[cls]);
}

}  // namespace plux
