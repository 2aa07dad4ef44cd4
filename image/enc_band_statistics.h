// The sums a band analysis fits from, the encoder's alone: per gradient
// class, the normal equations of the least-squares linear predictor over
// the samples of a band. Gathering them is most of the analysis's work, so
// it runs class by class over buckets of samples in narrow integer vector
// arithmetic (enc_class_buckets.h) wherever the values allow it, and falls
// back to one sample at a time where they do not; both give the same sums.
#pragma once

#include <cstdint>

#include "image/row_ring.h"
#include "image/set_predictors.h"

namespace plux {

// The columns of one class's normal equations: twelve taps and the
// right-hand side.
constexpr int kNormalColumns = kTapCount + 1;

// Where a set is fitted: columns firstColumn .. firstColumn+columnCount-1 of
// image rows firstRow .. firstRow+rowCount-1. The ring must hold those rows
// and the three above them.
struct AnalysisRange {
    int firstColumn;
    int firstRow;
    int columnCount;
    int rowCount;
};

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
// The same, one sample at a time in 64-bit arithmetic: what gatherStatistics
// falls back to, and the reference it is tested against.
void gatherStatisticsBySample(const RowRing& ring, const AnalysisRange& range, ClassStatistics& stats);
// total += part.
void addStatistics(ClassStatistics& total, const ClassStatistics& part);

}  // namespace plux
