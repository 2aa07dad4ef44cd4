// The set predictions in lanes (see set_lanes.h), and the interleaving of
// the set terms into lanes: four columns of one term of
// the four slots are a 4 x 4 transposition, eight shuffles where the
// processor has them.
#include "image/set_lanes.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/vector_clones.h"

namespace plux {

namespace {

using Lanes = SetLaneVector;
using Doubles = double __attribute__((vector_size(8 * kSetLanes)));

[[gnu::always_inline]] inline Lanes magnitude(Lanes v) { return v < 0 ? -v : v; }
[[gnu::always_inline]] inline Lanes least(Lanes a, Lanes b) { return a < b ? a : b; }
[[gnu::always_inline]] inline Lanes greatest(Lanes a, Lanes b) { return a > b ? a : b; }
[[gnu::always_inline]] inline Lanes broadcast(int v) { return Lanes{} + v; }

// weightedEstimate's division. With every measure below 2^16 the weights are
// below 3 * 2^32 and their sum d below 2^35; every estimate is below 2^17 in
// magnitude, so the weighted sum is below 2^52 and the other parts of the
// numerator, 30 (NE - NW) and d / 2, are small: each partial sum is an
// integer that a double holds exactly. And for integers |a| < 2^53 and
// 0 < b < 2^53 the rounded quotient truncates to the true one: it could only
// round onto the next integer away from zero if that were within half a unit
// of the last place, q 2^-53, of the true quotient q; but it is at least 1/b
// away, and q 2^-53 < 1/b as |a| = |q| b < 2^53. Lanes with d = 0 (their
// prediction is taken elsewhere) divide by 1 instead; every quotient then
// stays within 30 * 2^16 + 2^17, so the conversion back is exact too.
[[gnu::always_inline]] inline Lanes weightedQuotient(Lanes difference, Lanes eh, Lanes ev, Lanes e3, Lanes ph,
                                                     Lanes pv, Lanes p3, Lanes tilt) {
    // Factors 3, 3, 2 for difference sets, 2, 2, 1 for sample sets.
    const Lanes factorHV = difference ? broadcast(3) : broadcast(2);
    const Lanes factor3 = difference ? broadcast(2) : broadcast(1);
    // d / 2 rounded down is d less its lowest bit, halved. The lowest bit of
    // 3(ev e3 + eh e3) + 2 eh ev is that of e3 (ev + eh), of
    // 2(ev e3 + eh e3) + eh ev that of eh ev.
    const Lanes oddD = (difference ? (e3 & (ev ^ eh)) : (eh & ev)) & 1;
    const Doubles h = __builtin_convertvector(eh, Doubles);
    const Doubles v = __builtin_convertvector(ev, Doubles);
    const Doubles e = __builtin_convertvector(e3, Doubles);
    const Doubles wH = __builtin_convertvector(factorHV, Doubles) * v * e;
    const Doubles wV = __builtin_convertvector(factorHV, Doubles) * h * e;
    const Doubles w3 = __builtin_convertvector(factor3, Doubles) * h * v;
    const Doubles d = wH + wV + w3;
    const Doubles halfD = (d - __builtin_convertvector(oddD, Doubles)) * 0.5;
    const Doubles numerator = wH * __builtin_convertvector(ph, Doubles) + wV * __builtin_convertvector(pv, Doubles) +
                              w3 * __builtin_convertvector(p3, Doubles) + __builtin_convertvector(tilt, Doubles) +
                              halfD;
    const Doubles divisor = d < 1.0 ? Doubles{} + 1.0 : d;
    return __builtin_convertvector(numerator / divisor, Lanes);
}

[[gnu::always_inline]] inline Lanes predictLanes(const SetLaneTerms& t, Lanes difference, int x, int r) {
    const int i = x - t.firstColumn;
    const SetLaneTerms::Column& c = t.column[i];
    const Lanes w = t.current[i + 2], ww = t.current[i + 1], www = t.current[i];

    const Lanes stepW = w - ww;
    const Lanes gradH = magnitude(stepW) + c.gradH;
    const Lanes gradV = magnitude(w - c.nw) + c.gradV;
    const Lanes plane = c.n + w - c.nw;
    const Lanes smooth = (w + c.n) / 2 + c.slope;
    const Lanes high = greatest(c.n, w), low = least(c.n, w);
    const Lanes medianEdge = c.nw >= high ? low : (c.nw <= low ? high : plane);
    const Lanes flat = difference ? medianEdge : smooth;

    const Lanes curvH = magnitude(stepW - (ww - www)) + c.curvH;
    const Lanes curvV = magnitude(w - c.curveW) + c.curvV;
    const Lanes ed = magnitude(w - c.toW) + c.ed;
    const Lanes ep = magnitude(stepW - c.stepNW) + c.ep;
    const Lanes close = magnitude(ep - ed) <= 7;
    const Lanes p3 = difference ? (close ? (c.pd + plane) / 2 : (ed < ep ? c.pd : plane)) : c.pd;
    const Lanes e3 = difference ? (close ? (ed + ep) / 2 : least(ed, ep)) : ed;

    // Extrapolation waits for x > 2 and r > 2, as in weightedEstimate.
    const Lanes extrapolateH = (curvH < gradH) & broadcast(x > 2 ? -1 : 0);
    const Lanes ph = extrapolateH ? (3 * w - ww) / 2 : w;
    const Lanes eh = extrapolateH ? (gradH + curvH) / 2 : gradH;
    const Lanes extrapolateV = (curvV < gradV) & broadcast(r > 2 ? -1 : 0);
    const Lanes pv = extrapolateV ? c.extrapolatedN : c.n;
    const Lanes ev = extrapolateV ? (gradV + curvV) / 2 : gradV;

    // Every measure is non-negative: one test of their bits for all lanes.
    const Lanes large = (eh | ev | e3) >> 16;
    std::int64_t halves[2];
    __builtin_memcpy(halves, &large, sizeof halves);
    if ((halves[0] | halves[1]) != 0) [[unlikely]]
        return Lanes{0, 0, 0, 1};

    const Lanes isFlat = gradH + gradV <= 19;
    const Lanes unweighed = ev == 0 ? pv : (eh == 0 ? ph : p3);
    const Lanes weighed = ~isFlat & (ev != 0) & (eh != 0) & (e3 != 0);
    const Lanes quotient = weightedQuotient(difference, eh, ev, e3, ph, pv, p3, c.tilt);
    const Lanes directional = isFlat ? flat : (weighed ? quotient : unweighed);
    // medianOfThree, and 0 in lane 3: exact.
    const Lanes median = greatest(least(plane, smooth), least(greatest(plane, smooth), directional));
    return median & Lanes{-1, -1, -1, 0};
}

// Zero lanes for the slots a plane does not use, and for the plane error
// terms of sample sets.
alignas(16) const std::int32_t kNoTerms[kTermChunk + 4] = {};

// The term arrays of the four lanes, and where in a column the term goes.
struct TermSources {
    const std::int32_t* lane[kSetLanes];
    std::size_t offset;  // of the term in SetLaneTerms::Column
};

// Writes entries i .. i+3 of the term into the columns' lanes.
[[gnu::always_inline]] inline void transposeFour(SetLaneTerms& lanes, const TermSources& s, int i) {
    char* base = reinterpret_cast<char*>(&lanes.column[i]) + s.offset;
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lane[0] + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lane[1] + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lane[2] + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lane[3] + i));
    const __m128i ab01 = _mm_unpacklo_epi32(a, b), ab23 = _mm_unpackhi_epi32(a, b);
    const __m128i cd01 = _mm_unpacklo_epi32(c, d), cd23 = _mm_unpackhi_epi32(c, d);
    const __m128i columns[4] = {_mm_unpacklo_epi64(ab01, cd01), _mm_unpackhi_epi64(ab01, cd01),
                                _mm_unpacklo_epi64(ab23, cd23), _mm_unpackhi_epi64(ab23, cd23)};
    for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(base + k * sizeof(SetLaneTerms::Column)), columns[k]);
#else
    for (int k = 0; k < 4; ++k) {
        const std::int32_t cells[kSetLanes] = {s.lane[0][i + k], s.lane[1][i + k], s.lane[2][i + k],
                                               s.lane[3][i + k]};
        std::memcpy(base + k * sizeof(SetLaneTerms::Column), cells, sizeof cells);
    }
#endif
}

}  // namespace

// Built for the wider vector units too: there absolute values, minima and
// selects take one instruction each, and the four lanes' doubles fill one
// vector.
PLUX_VECTOR_CLONES
SetLaneVector predictSetLanes(const SetLaneTerms& t, SetLaneVector difference, int x, int r) {
    return predictLanes(t, difference, x, r);
}

void interleaveSetTerms(SetLaneTerms& lanes, const SetLaneSource* sources, int slotCount, int first, int count) {
    lanes.firstColumn = first;
    // The arrays are read four entries at a time: a chunk's last group may
    // reach past `count`, within the arrays (kTermChunk is a multiple of 4);
    // what it writes beyond `count` no sample reads.
    TermSources terms[15];
    int termCount = 0;
    const auto add = [&](auto member, std::size_t offset, bool differenceOnly) {
        TermSources& s = terms[termCount++];
        for (int slot = 0; slot < kSetLanes; ++slot) {
            const bool used = slot < slotCount && (!differenceOnly || sources[slot].differenceSet);
            s.lane[slot] = used ? sources[slot].terms->*member : kNoTerms;
        }
        s.offset = offset;
    };
    using C = SetLaneTerms::Column;
    add(&SetRowTerms::gradH, offsetof(C, gradH), false);
    add(&SetRowTerms::gradV, offsetof(C, gradV), false);
    add(&SetRowTerms::curvH, offsetof(C, curvH), false);
    add(&SetRowTerms::curvV, offsetof(C, curvV), false);
    add(&SetRowTerms::ed, offsetof(C, ed), false);
    add(&SetRowTerms::toW, offsetof(C, toW), false);
    add(&SetRowTerms::curveW, offsetof(C, curveW), false);
    add(&SetRowTerms::pd, offsetof(C, pd), false);
    add(&SetRowTerms::slope, offsetof(C, slope), false);
    add(&SetRowTerms::ep, offsetof(C, ep), true);
    add(&SetRowTerms::stepNW, offsetof(C, stepNW), true);
    add(&SetRowTerms::n, offsetof(C, n), false);
    add(&SetRowTerms::nw, offsetof(C, nw), false);
    // NN and NE, in the places of the terms made of them below.
    add(&SetRowTerms::nn, offsetof(C, extrapolatedN), false);
    add(&SetRowTerms::ne, offsetof(C, tilt), false);
    for (int i = 0; i < count; i += 4)
        for (int k = 0; k < termCount; ++k) transposeFour(lanes, terms[k], i);

    // The terms the lanes derive: the vertical extrapolation and the tilt.
    for (int i = 0; i < count; ++i) {
        C& c = lanes.column[i];
        c.extrapolatedN = (3 * c.n - c.extrapolatedN) / 2;
        c.tilt = 30 * (c.tilt - c.nw);
        Lanes base{};
        for (int slot = 0; slot < slotCount; ++slot)
            base[slot] = sources[slot].baseRow ? sources[slot].baseRow[first + i] : 0;
        c.base = base;
    }

    // W, WW and WWW of the chunk's first column, from the rings.
    for (int j = 0; j < 3; ++j) {
        Lanes cells{};
        for (int slot = 0; slot < slotCount; ++slot) cells[slot] = sources[slot].ring->row0[first - 3 + j];
        lanes.current[j] = cells;
    }
}

}  // namespace plux
