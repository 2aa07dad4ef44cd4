#include "image/enc_band_reweighting.h"

#include <algorithm>

#include "image/enc_band_analysis.h"
#include "image/simd.h"
#include "image/two_value_coder.h"

namespace plux {

namespace {

// The weight of residual 0. With every value of a summed sample within
// +-kLargestWeightedValue, a weighted product stays below 2^14 * 2^20 and
// the sum over a band's at most 1000 x 65535 < 2^26 samples below 2^60.
constexpr double kWeightScale = 16384.0;
constexpr int kLargestWeightedValue = 1023;

// Rounded to the nearest unit, at least 1. Evaluated by the compiler, so no
// machine's rounding enters.
constexpr std::int32_t weightUnits(double w) {
    const auto units = static_cast<std::int32_t>(w * kWeightScale + 0.5);
    return units < 1 ? 1 : units;
}

constexpr ResidualWeights makeCauchyWeights() {
    ResidualWeights table{};
    for (int e = 0; e < kWeightedResiduals; ++e) {
        const double d = e;
        table[static_cast<std::size_t>(e)] = weightUnits(4.0 / (d * d + 4.0));
    }
    return table;
}

constexpr ResidualWeights kCauchyWeights = makeCauchyWeights();

static_assert(kCauchyWeights[0] == 16384 && kCauchyWeights[2] == 8192 && kCauchyWeights[255] == 1);

// log2(x) for x >= 1 in 1/256 units, by the digit-by-digit method on a
// fraction with 30 bits: integer steps only, so every build gets one table.
constexpr std::int32_t log2Units(std::uint32_t x) {
    int whole = 0;
    while ((x >> whole) > 1) ++whole;
    // x / 2^whole, in [1, 2).
    std::uint64_t f = (static_cast<std::uint64_t>(x) << 30) >> whole;
    int bits = 0;
    for (int bit = 128; bit > 0; bit >>= 1) {
        f = (f * f) >> 30;
        if (f >= (std::uint64_t{2} << 30)) {
            f >>= 1;
            bits |= bit;
        }
    }
    return whole * 256 + bits;
}

static_assert(log2Units(1) == 0 && log2Units(2) == 256 && log2Units(3) == 405 && log2Units(256) == 2048);

constexpr std::array<std::int32_t, kWeightedResiduals> makeCosts() {
    std::array<std::int32_t, kWeightedResiduals> table{};
    for (int e = 0; e < kWeightedResiduals; ++e)
        table[static_cast<std::size_t>(e)] = log2Units(static_cast<std::uint32_t>(e) + 1);
    return table;
}

constexpr std::array<std::int32_t, kWeightedResiduals> kResidualCosts = makeCosts();

}  // namespace

const ResidualWeights& cauchyWeights() { return kCauchyWeights; }

namespace {

// Whether a sample's values keep its weighted products in bounds (see
// kWeightScale). Stored samples can lie outside 0..255 where the plane coder
// folded a residual; such rare samples are left out of the weighted sums,
// which only steers the encoder's choice.
bool withinWeightedRange(const int (&taps)[kTapCount], int value) {
    int largest = value < 0 ? -value : value;
    for (int tap : taps) largest = std::max(largest, tap < 0 ? -tap : tap);
    return largest <= kLargestWeightedValue;
}

// Whether the two-value coder codes sample x of the window's row outright.
bool codedByTwoValues(const RingRows& own, const RingRows& plane1, bool ownIsPlane1, int x) {
    const auto d = [](const std::int16_t* a, const std::int16_t* b, int c) { return a[c] - b[c]; };
    TwoValueNeighbours n;
    int difference;
    if (ownIsPlane1) {
        n = {d(own.row0, own.row1, x - 1), d(own.row0, own.row1, x - 2), d(own.row1, own.row2, x + 1),
             d(own.row1, own.row2, x),     d(own.row1, own.row2, x - 1), d(own.row2, own.row3, x)};
        difference = d(own.row0, own.row1, x);
    } else {
        n = {d(own.row0, plane1.row0, x - 1), d(own.row0, plane1.row0, x - 2), d(own.row1, plane1.row1, x + 1),
             d(own.row1, plane1.row1, x),     d(own.row1, plane1.row1, x - 1), d(own.row2, plane1.row2, x)};
        difference = d(own.row0, plane1.row0, x);
    }
    TwoValueChoice choice;
    return findTwoValues(n, choice) && (difference == choice.first || difference == choice.second);
}

// A walk's weighted sums, rows padded to 16 columns (the taps, the value,
// three zeros) and each row kept from the first multiple of four at or
// below its diagonal: every product then falls into whole vectors of four,
// at the price of a few below the diagonal that are never read.
constexpr int kPaddedColumns = 16;
using PaddedSums = std::int64_t[kClassCount][kTapCount][kPaddedColumns];

// Adds the weighted products of one sample, of weight w and values u (the
// taps, the value, zeros), to its class's padded sums.
template <int kFirstRow>
void addProductsFrom(std::int64_t (&sums)[kTapCount][kPaddedColumns], std::int64_t w,
                     const std::int64_t (&u)[kPaddedColumns]) {
    for (int i = kFirstRow; i < kFirstRow + 4; ++i) {
        const std::int64_t wi = w * u[i];
        for (int j = kFirstRow; j < kPaddedColumns; ++j) sums[i][j] += wi * u[j];
    }
}

// Every sample of `range` in an enabled class: its residual's cost into
// `costs` and, when kSums, its weighted products into `padded`.
template <bool kSums>
[[gnu::always_inline]] inline void walkEnabledSamples(const RowRing& ring, const AnalysisRange& range,
                                                      const SetCoefficients& coefficients,
                                                      const SetClassFlags& classEnabled,
                                                      const ResidualWeights& weights, ClassStatistics* stats,
                                                      PaddedSums* padded, ResidualCosts& costs,
                                                      const TwoValueRings* skip) {
    const int endColumn = range.firstColumn + range.columnCount;
    const bool ownIsPlane1 = skip != nullptr && skip->plane == skip->plane1;
    for (int y = range.firstRow; y < range.firstRow + range.rowCount; ++y) {
        const RingRows rows = ring.window(y);
        RingRows own{}, plane1{};
        if (skip != nullptr) {
            own = skip->plane->window(y);
            plane1 = skip->plane1->window(y);
        }
        for (int x = range.firstColumn; x < endColumn; ++x) {
            const set_predictor_detail::Neighbourhood v = set_predictor_detail::gather(rows, x);
            const int k = set_predictor_detail::gradientClass(v);
            if (classEnabled[k] == 0) continue;
            if (skip != nullptr && codedByTwoValues(own, plane1, ownIsPlane1, x)) continue;
            const int value = rows.row0[x];
            const int residual = value - set_predictor_detail::predictLinear(v, coefficients[k]);
            const int magnitude = residual < 0 ? -residual : residual;
            const auto index = static_cast<std::size_t>(magnitude < kWeightedResiduals ? magnitude
                                                                                         : kWeightedResiduals - 1);
            costs.cost[k] += kResidualCosts[index];
            if constexpr (kSums) {
                const std::int64_t w = weights[index];
                const int taps[kTapCount] = {v.w,  v.ww, v.www, v.wwww, v.nee, v.ne,
                                             v.n,  v.nw, v.nww, v.nne,  v.nn,  v.nnn};
                if (!withinWeightedRange(taps, value)) continue;
                ++stats->count[k];
                std::int64_t u[kPaddedColumns] = {};
                for (int t = 0; t < kTapCount; ++t) u[t] = taps[t];
                u[kTapCount] = value;
                addProductsFrom<0>((*padded)[k], w, u);
                addProductsFrom<4>((*padded)[k], w, u);
                addProductsFrom<8>((*padded)[k], w, u);
            }
        }
    }
}

}  // namespace

// Most of a reweighted round's time is the 64-bit products below, which the
// AVX2 build forms four at a time (walkEnabledSamples is inlined into each
// build); integer sums, so both builds give the same.
PLUX_VECTOR_CLONES
void gatherWeightedStatistics(const RowRing& ring, const AnalysisRange& range, const SetCoefficients& coefficients,
                              const SetClassFlags& classEnabled, const ResidualWeights& weights,
                              ClassStatistics& stats, ResidualCosts& costs, const TwoValueRings* skip) {
    // 32 KB; on the stack so concurrent calls share nothing.
    PaddedSums padded{};
    walkEnabledSamples<true>(ring, range, coefficients, classEnabled, weights, &stats, &padded, costs, skip);
    for (int k = 0; k < kClassCount; ++k)
        for (int i = 0; i < kTapCount; ++i)
            for (int j = i; j < kNormalColumns; ++j) stats.sums[k][i][j] += padded[k][i][j];
}

void measureResidualCosts(const RowRing& ring, const AnalysisRange& range, const SetCoefficients& coefficients,
                          const SetClassFlags& classEnabled, ResidualCosts& costs, const TwoValueRings* skip) {
    walkEnabledSamples<false>(ring, range, coefficients, classEnabled, kCauchyWeights, nullptr, nullptr, costs,
                              skip);
}

std::int32_t residualCost(int magnitude) {
    if (magnitude < 0) magnitude = -magnitude;
    return kResidualCosts[static_cast<std::size_t>(magnitude < kWeightedResiduals ? magnitude
                                                                                   : kWeightedResiduals - 1)];
}

void clearCosts(ResidualCosts& costs) {
    for (std::int64_t& cost : costs.cost) cost = 0;
}

void addCosts(ResidualCosts& total, const ResidualCosts& part) {
    for (int k = 0; k < kClassCount; ++k) total.cost[k] += part.cost[k];
}

CheapestWeights::CheapestWeights() : kept{} {
    for (std::int64_t& cost : keptCost) cost = -1;
}

void CheapestWeights::consider(const ResidualCosts& costs, const SetCoefficients& coefficients,
                               const SetClassFlags& classEnabled) {
    for (int k = 0; k < kClassCount; ++k) {
        if (classEnabled[k] == 0) continue;
        if (keptCost[k] >= 0 && costs.cost[k] >= keptCost[k]) continue;
        keptCost[k] = costs.cost[k];
        for (int t = 0; t < kTapCount; ++t) kept[k][t] = coefficients[k][t];
    }
}

void CheapestWeights::restore(SetCoefficients& coefficients, const SetClassFlags& classEnabled) const {
    for (int k = 0; k < kClassCount; ++k)
        if (classEnabled[k] != 0 && keptCost[k] >= 0)
            for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = kept[k][t];
}

void refitEnabledClasses(const ClassStatistics& stats, SetCoefficients& coefficients,
                         const SetClassFlags& classEnabled) {
    for (int k = 0; k < kClassCount; ++k) {
        if (classEnabled[k] == 0) continue;
        NormalRow normal[kTapCount];
        normalEquations(stats.sums[k], normal);
        double solution[kTapCount];
        if (solveLinearSystem(normal, solution, kTapCount) == 1)
            for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = quantiseCoefficient(solution[t]);
    }
}

}  // namespace plux
