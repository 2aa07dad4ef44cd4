// Band analysis, the encoder's alone: fits for every gradient class of one
// predictor set the least-squares linear predictor over a band of its ring,
// and decides which classes use it. The decoder never runs this; it receives
// the results as integers, so floating point never reaches decoding.
#pragma once

#include <cstdint>

#include "image/enc_band_statistics.h"
#include "image/enc_fit_effort.h"
#include "image/row_ring.h"
#include "image/set_predictors.h"

namespace plux {

// One row of a normal-equation system: twelve coefficients and the
// right-hand side.
using NormalRow = double[kNormalColumns];

// A class needs more samples than this to be fitted.
constexpr int kMinimumFitSamples = 200;
// Coefficients at or beyond +-1000.0 are stored as this (units of 1/1024).
constexpr std::int32_t kSaturatedCoefficient = 10240000;

// Flags every class and gives each class that ends up enabled its fitted
// weights; a disabled class keeps the weights it had.
void fitClasses(const ClassStatistics& stats, SetCoefficients& coefficients, SetClassFlags& classEnabled);

// Fits the set served by `ring` over `range`. Every class gets its flag; a
// class that ends up enabled gets its fitted weights, a disabled class keeps
// the weights it had. More effort refits the enabled classes robustly. Reads
// nothing but the ring, so several sets may be analysed at once on separate
// threads.
// With `twoValue` (the rings of enc_band_reweighting.h's TwoValueRings) and
// effort that asks for it, the refits leave out the samples the two-value
// coder codes outright. With `lastSums`, the sums of the last weighted round
// (the plain sums when there are no rounds) end there.
struct TwoValueRings;
void analyseSet(const RowRing& ring, const AnalysisRange& range, SetCoefficients& coefficients,
                SetClassFlags& classEnabled, const FitEffort& effort = {}, const TwoValueRings* twoValue = nullptr,
                ClassStatistics* lastSums = nullptr);

// The full symmetric system of one class's sums, as doubles.
void normalEquations(const std::int64_t (&sums)[kTapCount][kNormalColumns], NormalRow (&normal)[kTapCount]);

// Solves the n x n system in the first n columns of `matrix` (right-hand side
// in column n) by Gaussian elimination with partial pivoting. Returns 1 and
// the solution, or 0 when a pivot is exactly zero. Destroys the matrix.
int solveLinearSystem(NormalRow* matrix, double* solution, int n);

// floor(c * 1024 + 0.5) inside (-1000, 1000); the saturated value outside,
// positive for anything that is not a negative number (NaN included).
std::int32_t quantiseCoefficient(double c);

}  // namespace plux
