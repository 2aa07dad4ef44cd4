// Band analysis, the encoder's alone: fits for every gradient class of one
// predictor set the least-squares linear predictor over a band of its ring,
// and decides which classes use it. The decoder never runs this; it receives
// the results as integers, so floating point never reaches decoding.
#pragma once

#include <cstdint>

#include "image/row_ring.h"
#include "image/set_predictors.h"

namespace plux {

// One row of a normal-equation system: twelve coefficients and the
// right-hand side.
constexpr int kNormalColumns = kTapCount + 1;
using NormalRow = double[kNormalColumns];

// Where a set is fitted: columns firstColumn .. firstColumn+columnCount-1 of
// image rows firstRow .. firstRow+rowCount-1. The ring must hold those rows
// and the three above them.
struct AnalysisRange {
    int firstColumn;
    int firstRow;
    int columnCount;
    int rowCount;
};

// A class needs more samples than this to be fitted.
constexpr int kMinimumFitSamples = 200;
// Coefficients at or beyond +-1000.0 are stored as this (units of 1/1024).
constexpr std::int32_t kSaturatedCoefficient = 10240000;

// The sums a fit is made from: per class, the number of samples and the
// upper triangle and right-hand side of its normal equations. The sums are
// kept as 64-bit integers (products of 16-bit values fit a 32-bit int, and
// every sum stays far below 2^53: at most 1000 x 65535 samples of at most
// 2^30), so they equal adding each product to a double, exactly, in any
// order: statistics of parts of a band add up to those of the whole band.
struct ClassStatistics {
    std::int32_t count[kClassCount];
    std::int64_t sums[kClassCount][kTapCount][kNormalColumns];
};

void clearStatistics(ClassStatistics& stats);
// Adds the samples of `range` to `stats`.
void gatherStatistics(const RowRing& ring, const AnalysisRange& range, ClassStatistics& stats);
// total += part.
void addStatistics(ClassStatistics& total, const ClassStatistics& part);
// Flags every class and gives each class that ends up enabled its fitted
// weights; a disabled class keeps the weights it had.
void fitClasses(const ClassStatistics& stats, SetCoefficients& coefficients, SetClassFlags& classEnabled);

// Fits the set served by `ring` over `range`. Every class gets its flag; a
// class that ends up enabled gets its fitted weights, a disabled class keeps
// the weights it had. Reads nothing but the ring, so several sets may be
// analysed at once on separate threads.
void analyseSet(const RowRing& ring, const AnalysisRange& range, SetCoefficients& coefficients,
                SetClassFlags& classEnabled);

// Solves the n x n system in the first n columns of `matrix` (right-hand side
// in column n) by Gaussian elimination with partial pivoting. Returns 1 and
// the solution, or 0 when a pivot is exactly zero. Destroys the matrix.
int solveLinearSystem(NormalRow* matrix, double* solution, int n);

// floor(c * 1024 + 0.5) inside (-1000, 1000); the saturated value outside,
// positive for anything that is not a negative number (NaN included).
std::int32_t quantiseCoefficient(double c);

}  // namespace plux
