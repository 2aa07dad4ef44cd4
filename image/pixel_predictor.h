// The pixel predictor: the blended plane prediction, the context of the sample
// (its magnitude model and bias context) and the bias correction. Called for
// every sample outside the first row and column, so it is inline.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "image/codec_rings.h"
#include "image/comparison_lanes.h"
#include "image/set_predictors.h"

namespace plux {

constexpr int kBiasContextCount = 8192;
constexpr int kBiasCountLimit = 40000;

// The linear predictor tables that the set predictions read.
struct SetTables {
    bool analyse;
    const SetCoefficients* coefficients;  // [kSetCount]
    const SetClassFlags* classEnabled;    // [kSetCount]
};

// The bias statistics of one bias context, side by side so that one index
// reaches both.
struct BiasCell {
    std::int32_t sum;    // sum of residuals
    std::int32_t count;  // residuals summed
};
static_assert(std::is_trivial_v<BiasCell>, "PredictorState::allocate copies fresh cells as bytes");

// The bias statistics as the per-sample code reads them: a plain array
// indexed by the bias context (0..8191), the pointer taken once per row.
struct BiasTables {
    BiasCell* cells;

    // Counts a residual in the statistics of its bias context.
    static void countResidual(BiasCell& cell, int residual) {
        cell.sum += residual;
        cell.count += 1;
        if (cell.count > kBiasCountLimit) {
            // Arithmetic shifts: the sum rounds toward minus infinity.
            cell.sum >>= 1;
            cell.count >>= 1;
        }
    }
    void countResidual(int context, int residual) const { countResidual(cells[context], residual); }
};

// The predictor's running state over the whole image.
struct PredictorState {
    std::int32_t subErrorLevel[kSubPredictionCount];
    std::int32_t subPrediction[kSubPredictionCount];
    std::vector<BiasCell> bias;  // per bias context
    int modelClass = 0;          // 0..25, the magnitude model of the sample
    int biasContext = 0;         // 0..8191 (the decoder's rows hold the context's cell instead)

    void allocate() {
        for (int j = 0; j < kSubPredictionCount; ++j) {
            subErrorLevel[j] = 1;
            subPrediction[j] = 0;
        }
        // Copied from a zeroed table rather than filled: a range of a
        // trivial type is copied with one memmove, where a fill is a loop
        // over the cells, which a sanitizer build checks cell by cell (5% of
        // a fuzz run of a damaged file).
        static constexpr std::array<BiasCell, kBiasContextCount> kFreshCells{};
        bias.assign(kFreshCells.begin(), kFreshCells.end());
    }
    void release() {
        std::vector<BiasCell>().swap(bias);
    }

    BiasTables biasTables() { return {bias.data()}; }

    // Counts the residual of the sample last predicted in its bias context.
    void countResidual(int residual) { biasTables().countResidual(biasContext, residual); }
};

namespace pixel_detail {

// 32-bit two's-complement arithmetic without signed overflow.
inline std::int32_t wrap32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The six of the eight stored squared errors around (x, r) that lie in the
// rows above: NW, N, NE, NN, NNW, NWW.
inline std::int32_t errorSumAbove(const std::int16_t* const (&q)[3], int x) {
    return q[1][x - 1] + q[1][x] + q[1][x + 1] + q[2][x] + q[2][x - 1] + q[1][x - 2];
}

// All eight: W and WW added to the six above (int16 cells summed in 32 bits,
// so any grouping gives the same sum).
inline std::int32_t errorSum(const std::int16_t* const (&q)[3], int x) {
    return q[0][x - 1] + q[0][x - 2] + errorSumAbove(q, x);
}

// The part of the activity that reads only the rows above: |N-NN| +
// |NE-NNE| + |N-NW| + |NE-N| + |E(r-1, x)|.
inline int activityAbove(const RingRows& samples, const std::int16_t* errorsUp, int x) {
    const std::int16_t* s1 = samples.row1;
    const std::int16_t* s2 = samples.row2;
    const int n = s1[x], nw = s1[x - 1], ne = s1[x + 1];
    const int nn = s2[x], nne = s2[x + 1];
    return std::abs(n - nn) + std::abs(ne - nne) + std::abs(n - nw) + std::abs(ne - n) + std::abs(int{errorsUp[x]});
}

inline int predictSet(const RingRows& rows, int x, int r, int set, const SetTables& sets) {
    return predictFromSet(rows, x, r, set, sets.analyse, sets.coefficients[set], sets.classEnabled[set]);
}

// Own prediction weighs B, the cross-plane one 2A; every product and sum
// wraps modulo 2^32, only the final division is an ordinary one.
inline int blendPlane0(int a, int b, std::int32_t levelA, std::int32_t levelB) {
    const std::uint32_t den = u32(levelB) + 2u * u32(levelA);
    if (den == 0) return (a + b) / 2;
    const std::uint32_t numerator = u32(levelB) * u32(a) + 2u * u32(levelA) * u32(b) + u32(wrap32(den) / 2);
    // The quotient of the 32-bit values taken in 64 bits: for d = -1 it is
    // -n, whose low 32 bits are the wrapped negation (INT_MIN stays INT_MIN,
    // the one quotient that does not fit 32 bits); for any other d it fits
    // and is the 32-bit quotient itself. No test of d = -1 is needed.
    const std::int64_t n = wrap32(numerator);
    const std::int64_t d = wrap32(den);
    return wrap32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n / d)));
}

// Each sub-prediction weighs in inverse proportion to its error sum, the own
// one with factor 3, in 64-bit arithmetic whose low 32 bits are the result:
// the weights 2BC, 2CA and 3AB, their total and the numerator
// 2BC a + 2CA b + 3AB c + total / 2 wrapped modulo 2^64.
// The error levels come from stepErrorLevels: an eight-cell sum of int16
// squares lies within +-2^18, so a carried level (a quarter of 3 times the
// last one plus a sum, from 1) stays within +-2^18 and a level within
// +-2^20. Up to +-2^30 the weights and their total fit int64 however they
// are grouped, so the total is taken as 2C (A + B) + 3AB and the numerator,
// exact modulo 2^64 in any grouping, as 2C (B a + A b) + 3AB c: the
// doublings and sums of the weights fold into fewer additions.
inline int blendPlane2(int a, int b, int c, std::int32_t levelA, std::int32_t levelB, std::int32_t levelC) {
    const std::int64_t la = levelA, lb = levelB, lc = levelC;
    const std::int64_t wc = 3 * (la * lb);
    const std::int64_t total = 2 * lc * (la + lb) + wc;
    if (total <= 5) return (a + b + c + 1) / 3;
    // Products with extreme linear predictions can pass 2^63: wrap them.
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    const std::uint64_t numerator =
        2 * u(lc) * (u(lb) * u(a) + u(la) * u(b)) + u(wc) * u(c) + u(total / 2);
    const std::int64_t quotient = static_cast<std::int64_t>(numerator) / total;
    return wrap32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(quotient)));
}

// The upper bounds of activity levels 0 to 6; anything above is level 7.
inline constexpr int activityBounds[7] = {4, 14, 24, 41, 59, 84, 139};

// The level of every activity up to the last bound, looked up rather than
// found by a chain of hard-to-predict branches.
inline constexpr std::array<std::uint8_t, 140> activityLevels = [] {
    std::array<std::uint8_t, 140> table{};
    int level = 0;
    for (int a = 0; a < 140; ++a) {
        while (a > activityBounds[level]) ++level;
        table[a] = static_cast<std::uint8_t>(level);
    }
    return table;
}();

// activity >= 0: a sum of absolute values.
inline int activityLevel(int activity) { return activity > 139 ? 7 : activityLevels[activity]; }

// The magnitude model of plane kPlane's samples by activity, 141 entries:
// activityLevel + 8 * kPlane for activities 0..139, then level 7 for 140 and
// above.
template <int kPlane>
inline constexpr std::array<std::uint8_t, 141> planeModelClasses = [] {
    std::array<std::uint8_t, 141> table{};
    for (int a = 0; a < 141; ++a) table[a] = static_cast<std::uint8_t>((a > 139 ? 7 : activityLevels[a]) + 8 * kPlane);
    return table;
}();

// activity >= 0: activityLevel(activity) + 8 * kPlane, as an index (an
// unsigned value the bias context's address takes without sign extension).
template <int kPlane>
inline std::size_t planeModelIndex(int activity) {
    // Limited as an unsigned 32-bit value, which widens to the index for free.
    const unsigned a = static_cast<unsigned>(activity);
    return planeModelClasses<kPlane>[a < 140u ? a : 140u];
}

template <int kPlane>
inline int planeModelClass(int activity) {
    return static_cast<int>(planeModelIndex<kPlane>(activity));
}


// The bias context's eight comparison bits, from 128 (2W - WW) down to 1
// (W): which neighbours and gradients lie at or above the prediction p,
// shifted in one at a time, a compare and an add each.
[[gnu::always_inline]] constexpr int comparisonBits(int w, int ww, int n, int nw, int ne, int nn, int p) {
    int bits = 2 * w - ww >= p;
    bits = 2 * bits + (2 * n - nn >= p);
    bits = 2 * bits + (nn >= p);
    bits = 2 * bits + (nw >= p);
    bits = 2 * bits + (n >= p);
    bits = 2 * bits + (ne >= p);
    bits = 2 * bits + (ww >= p);
    bits = 2 * bits + (w >= p);
    return bits;
}

// The bit of each value: every neighbour far below p = 0 but the one named
// (W and N lift their curve with them; a curve alone has its neighbour at -1).
namespace comparison_order_check {
constexpr int kLow = -100;
static_assert(comparisonBits(0, kLow, kLow, kLow, kLow, kLow, 0) == (1 << kCompareW | 1 << kCompareCurveW));
static_assert(comparisonBits(kLow, 0, kLow, kLow, kLow, kLow, 0) == 1 << kCompareWW);
static_assert(comparisonBits(kLow, kLow, kLow, kLow, 0, kLow, 0) == 1 << kCompareNE);
static_assert(comparisonBits(kLow, kLow, 0, kLow, kLow, kLow, 0) == (1 << kCompareN | 1 << kCompareCurveN));
static_assert(comparisonBits(kLow, kLow, kLow, 0, kLow, kLow, 0) == 1 << kCompareNW);
static_assert(comparisonBits(kLow, kLow, kLow, kLow, kLow, 0, 0) == 1 << kCompareNN);
static_assert(comparisonBits(kLow, kLow, -1, kLow, kLow, kLow, 0) == 1 << kCompareCurveN);
static_assert(comparisonBits(-1, kLow, kLow, kLow, kLow, kLow, 0) == 1 << kCompareCurveW);
}  // namespace comparison_order_check


}  // namespace pixel_detail

// The sets a plane's prediction combines, by slot: plane 1 uses set 1;
// plane 0 sets 0 (own) and 3 (via plane 1); plane 2 sets 4 (via plane 0), 5
// (via plane 1) and 2 (own).
template <int kPlane>
inline constexpr int kPlaneSetCount = kPlane == 1 ? 1 : (kPlane == 0 ? 2 : 3);

template <int kPlane>
constexpr int planeSet(int slot) {
    if (kPlane == 1) return 1;
    if (kPlane == 0) return slot == 0 ? 0 : 3;
    return slot == 0 ? 4 : (slot == 1 ? 5 : 2);
}

// The ring the set in `slot` reads.
template <int kPlane>
inline const RingRows& planeSetRing(const PlaneRows& rows, int slot) {
    if constexpr (kPlane == 1) {
        return rows.samples;
    } else if constexpr (kPlane == 0) {
        return slot == 0 ? rows.samples : rows.differences[0];
    } else {
        return slot == 2 ? rows.samples : rows.differences[slot];
    }
}

// The plane prediction before bias correction, not clamped. Sets the
// sub-predictions and error levels of planes 0 and 2. `predictSet(slot)`
// gives the prediction of the set in that slot, `errorSumOf(j)` the eight-cell
// squared-error sum of sub-prediction j.
// The error levels of sub-predictions kFirst .. kFirst+kCount-1 for one
// sample: `level` gets 3 * carried level + the eight-cell squared-error sum
// of each, the carried level becomes a quarter of it (truncated).
template <int kFirst, int kCount, class ErrorSum>
inline void stepErrorLevels(std::int32_t (&subErrorLevel)[kSubPredictionCount], const ErrorSum& errorSumOf,
                            std::int32_t (&level)[kCount]) {
    for (int k = 0; k < kCount; ++k) level[k] = 3 * subErrorLevel[kFirst + k] + errorSumOf(kFirst + k);
    for (int k = 0; k < kCount; ++k) subErrorLevel[kFirst + k] = level[k] / 4;
}


// The sub-predictions go to `subPrediction` (entries 0, 1 for plane 0 and
// 2..4 for plane 2), the error levels are stepped in `levels` (the state's
// array or a row loop's RowErrorLevels).
template <int kPlane, class Levels, class SetPrediction, class ErrorSum>
inline int predictPlaneWith(Levels& levels, std::int32_t (&subPrediction)[kSubPredictionCount],
                            const PlaneRows& rows, const SetPrediction& predictSet, const ErrorSum& errorSumOf,
                            int x) {
    using namespace pixel_detail;
    if constexpr (kPlane == 1) {
        return predictSet(0);
    } else if constexpr (kPlane == 0) {
        const int a = predictSet(0);
        const int b = predictSet(1) + rows.plane1.row0[x];
        subPrediction[0] = a;
        subPrediction[1] = b;
        std::int32_t level[2];
        stepErrorLevels<0, 2>(levels, errorSumOf, level);
        return blendPlane0(a, b, level[0], level[1]);
    } else {
        const int a = predictSet(0) + rows.plane0.row0[x];
        const int b = predictSet(1) + rows.plane1.row0[x];
        const int c = predictSet(2);
        subPrediction[2] = a;
        subPrediction[3] = b;
        subPrediction[4] = c;
        std::int32_t level[3];
        stepErrorLevels<2, 3>(levels, errorSumOf, level);
        return blendPlane2(a, b, c, level[0], level[1], level[2]);
    }
}

template <int kPlane, class SetPrediction, class ErrorSum>
inline int predictPlaneWith(PredictorState& state, const PlaneRows& rows, const SetPrediction& predictSet,
                            const ErrorSum& errorSumOf, int x) {
    return predictPlaneWith<kPlane>(state.subErrorLevel, state.subPrediction, rows, predictSet, errorSumOf, x);
}

template <int kPlane>
inline int predictPlane(PredictorState& state, const PlaneRows& rows, const SetTables& sets, int x, int r) {
    const auto predictSet = [&](int slot) {
        return pixel_detail::predictSet(planeSetRing<kPlane>(rows, slot), x, r, planeSet<kPlane>(slot), sets);
    };
    const auto errorSumOf = [&](int j) { return pixel_detail::errorSum(rows.squares[j], x); };
    return predictPlaneWith<kPlane>(state, rows, predictSet, errorSumOf, x);
}

// p clamped to 0..255. Most predictions lie inside already: one unsigned
// compare finds them, and only the others take the sign apart (0 below
// the range, 255 above it).
inline int clampSample(int p) {
    if (static_cast<unsigned>(p) <= 255u) [[likely]]
        return p;
    return p < 0 ? 0 : 255;
}

// The plane prediction p corrected by the mean residual of its bias context
// (once that has counted a few) and clamped: the final prediction, 0..255.
inline int biasCorrectedPrediction(const BiasCell& cell, int p) {
    if (cell.count > 3) p += cell.sum / cell.count;
    return clampSample(p);
}

inline int biasCorrectedPrediction(const BiasCell* cells, int context, int p) {
    return biasCorrectedPrediction(cells[context], p);
}

inline int biasCorrectedPrediction(const PredictorState& state, int context, int p) {
    return biasCorrectedPrediction(state.bias.data(), context, p);
}

// The context of the sample and its bias correction, from the plane
// prediction p and the activity's part from the rows above (activityAbove):
// sets `modelClass` (0..23) and `biasContext` (0..8191) and returns the final
// prediction, 0..255.
template <int kPlane>
inline int correctPredictionWith(PredictorState& state, const BiasTables& bias, const PlaneRows& rows, int x, int p,
                                 int above) {
    const std::int16_t* s0 = rows.samples.row0;
    const std::int16_t* s1 = rows.samples.row1;
    const std::int16_t* s2 = rows.samples.row2;
    const int w = s0[x - 1], ww = s0[x - 2];
    const int n = s1[x], nw = s1[x - 1], ne = s1[x + 1];
    const int nn = s2[x];
    const int activity = std::abs(w - nw) + std::abs(w - ww) + std::abs(int{rows.errors[0][x - 1]}) + above;
    const int modelClass = pixel_detail::activityLevel(activity) + 8 * kPlane;
    state.modelClass = modelClass;

    const int context = modelClass + 32 * pixel_detail::comparisonBits(w, ww, n, nw, ne, nn, p);
    state.biasContext = context;
    return biasCorrectedPrediction(bias.cells, context, p);
}


template <int kPlane>
inline int correctPrediction(PredictorState& state, const PlaneRows& rows, int x, int p) {
    return correctPredictionWith<kPlane>(state, state.biasTables(), rows, x, p,
                                         pixel_detail::activityAbove(rows.samples, rows.errors[1], x));
}

// The final prediction, 0..255, of a sample with 1 <= x <= width-1, r >= 1.
// Sets `modelClass` (0..23) and `biasContext` (0..8191).
template <int kPlane>
inline int predictPixel(PredictorState& state, const PlaneRows& rows, const SetTables& sets, int x, int r) {
    return correctPrediction<kPlane>(state, rows, x, predictPlane<kPlane>(state, rows, sets, x, r));
}

}  // namespace plux
