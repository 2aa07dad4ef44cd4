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

// Every neighbour any set predictor reads, widened to 32 bits before any
// arithmetic. Gathered once per call; the compiler drops the loads a caller
// does not use.
struct Neighbourhood {
    int w, ww, www, wwww;
    int nee, ne, n, nw, nww;
    int nnee, nne, nn, nnw, nnww;
    int nnnee, nnne, nnn, nnnw;
};

inline Neighbourhood gather(const RingRows& rows, int x) {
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
// above-right of the place. In values of type Lane (int in the rule, 16-bit
// in the encoder's narrow lanes, where the casts are exact).
template <class Lane>
[[gnu::always_inline]] inline Lane diagonalEstimate(Lane ne, Lane nee) {
    return static_cast<Lane>(static_cast<Lane>(5 * ne + 3 * nee) / 8);
}
template <class Lane>
[[gnu::always_inline]] inline Lane diagonalAbove(Lane b, Lane c) {
    return static_cast<Lane>(static_cast<Lane>(10 * b + 6 * c) / 16);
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
    const int dv = absolute(v.w - v.nw) + absolute(v.ww - v.nww) + absolute(v.n - v.nn) +
                   absolute(v.ne - v.nne) + absolute(v.nn - v.nnn);
    const int dh = absolute(v.w - v.ww) + absolute(v.ww - v.www) + absolute(v.ne - v.n) +
                   absolute(v.n - v.nw) + absolute(v.nne - v.nn);
    const int cv = absolute(v.w - 2 * v.nw + v.nnw) + absolute(v.ww - 2 * v.nww + v.nnww) +
                   absolute(v.n - 2 * v.nn + v.nnn) + absolute(v.ne - 2 * v.nne + v.nnne);
    const int ch = absolute(v.w - 2 * v.ww + v.www) + absolute(v.ww - 2 * v.www + v.wwww) +
                   absolute(v.ne - 2 * v.n + v.nw) + absolute(v.n - 2 * v.nw + v.nww);
    return classOfGradients(dv, dh, cv, ch);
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
    EdgeMeasures m;
    m.gradH = absolute(v.w - v.ww) + absolute(v.nee - v.ne) + absolute(v.ne - v.n) + absolute(v.n - v.nw);
    m.gradV = absolute(v.w - v.nw) + absolute(v.n - v.nn) + absolute(v.ne - v.nne) + absolute(v.nw - v.nnw);
    if (m.gradH + m.gradV <= 19) return flatEstimate(v, differenceSet);

    m.curvH = absolute(v.w - 2 * v.ww + v.www) + absolute(v.nee - 2 * v.ne + v.n) +
              absolute(v.ne - 2 * v.n + v.nw) + absolute(v.n - 2 * v.nw + v.nww);
    m.curvV = absolute(v.w - 2 * v.nw + v.nnw) + absolute(v.n - 2 * v.nn + v.nnn) +
              absolute(v.ne - 2 * v.nne + v.nnne) + absolute(v.nw - 2 * v.nnw + v.nnnw);

    m.pd = diagonalEstimate(v.ne, v.nee);
    const int edFourth = differenceSet ? absolute(v.nn - diagonalAbove(v.nnne, v.nnnee))
                                       : absolute(v.nww - diagonalAbove(v.nnw, v.nn));
    m.ed = absolute(v.w - diagonalAbove(v.n, v.ne)) + absolute(v.n - diagonalAbove(v.nne, v.nnee)) +
           absolute(v.nw - diagonalAbove(v.nn, v.nne)) + edFourth;
    m.ep = differenceSet ? absolute(v.w - v.ww - v.nw + v.nww) + absolute(v.n - v.nw - v.nn + v.nnw) +
                               absolute(v.nw - v.nww - v.nnw + v.nnww) + absolute(v.ne - v.n - v.nne + v.nn)
                         : 0;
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
