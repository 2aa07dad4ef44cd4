// Robust refits of a band's linear predictors, the encoder's alone. A least-
// squares fit lets the few large residuals of edges and texture pull the
// weights away from what suits the many small ones, which the residual coder
// codes cheaply. Iteratively reweighted least squares refits every enabled
// class with each sample weighted by a falling function of its residual
// under the class's current weights.
//
// Everything that decides the weights is integer: the residual is the one
// the coder's own linear predictor gives, the weight is looked up in a table
// fixed at compile time, and the weighted sums are exact 64-bit integers. So
// the refit, like the plain fit, is the same on every machine and for every
// split of the rows among threads.
#pragma once

#include <array>
#include <cstdint>

#include "image/enc_band_statistics.h"
#include "image/row_ring.h"
#include "image/set_predictors.h"

namespace plux {

// Residual magnitudes at or beyond this share the last weight.
constexpr int kWeightedResiduals = 256;

// A weight per residual magnitude, in integer units; never 0, so no sample
// drops out of a class entirely.
using ResidualWeights = std::array<std::int32_t, kWeightedResiduals>;

// The Cauchy weights w = 1 / (e^2 + 4), 16384 units at e = 0.
const ResidualWeights& cauchyWeights();

// Per class, the estimated code length of its residuals under its current
// weights, in 1/256 bit: the sum of log2(1 + |e|) over its samples. The
// residual coder's cost grows with that, so the lower sum marks the weights
// that code the band more cheaply. Exact integers, so parts add up alike.
struct ResidualCosts {
    std::int64_t cost[kClassCount];
};

void clearCosts(ResidualCosts& costs);
void addCosts(ResidualCosts& total, const ResidualCosts& part);

// The estimated cost of one residual magnitude, in 1/256 bit.
std::int32_t residualCost(int magnitude);

// The rings that tell which samples of a set's range the two-value coder
// codes outright (its neighbours' differences hold at most two values and
// the sample's difference is one of them): their prediction costs nothing,
// so a fit that leaves them out fits the samples whose residuals are coded.
// `plane` holds the samples of the plane the set serves, `plane1` those of
// plane 1 (the same ring for set 1, whose differences are to the row above).
struct TwoValueRings {
    const RowRing* plane = nullptr;
    const RowRing* plane1 = nullptr;
};

// Adds to `stats` every sample of `range` whose class is enabled, weighted
// by the weight of its residual under the class's current weights, and the
// cost of that residual to `costs`. The counts are those of the unweighted
// samples. With `skip`, the samples the two-value coder codes outright are
// left out.
void gatherWeightedStatistics(const RowRing& ring, const AnalysisRange& range, const SetCoefficients& coefficients,
                              const SetClassFlags& classEnabled, const ResidualWeights& weights,
                              ClassStatistics& stats, ResidualCosts& costs, const TwoValueRings* skip = nullptr);

// Only the costs, of the same samples.
void measureResidualCosts(const RowRing& ring, const AnalysisRange& range, const SetCoefficients& coefficients,
                          const SetClassFlags& classEnabled, ResidualCosts& costs,
                          const TwoValueRings* skip = nullptr);

// The cheapest weights seen for each enabled class over the rounds of a
// refit: every round's gather measures the weights the previous round left,
// and a refit may make a class dearer, so the best is kept apart.
class CheapestWeights {
public:
    CheapestWeights();
    // Keeps the current weights of each enabled class that measured
    // cheaper than any kept so far (the first measure always counts).
    void consider(const ResidualCosts& costs, const SetCoefficients& coefficients, const SetClassFlags& classEnabled);
    // Puts the kept weights of every enabled class back.
    void restore(SetCoefficients& coefficients, const SetClassFlags& classEnabled) const;

private:
    SetCoefficients kept;
    std::int64_t keptCost[kClassCount];
};

// Refits every enabled class from weighted statistics. A class whose
// weighted system is singular keeps its weights and stays enabled; flags
// never change.
void refitEnabledClasses(const ClassStatistics& stats, SetCoefficients& coefficients,
                         const SetClassFlags& classEnabled);

}  // namespace plux
