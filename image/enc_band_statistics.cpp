// Gathering the band statistics: row by row, a chunk of columns at a time,
// in the narrow bucketed arithmetic where every value the chunk reads allows
// it and one sample at a time in 64 bits where one does not.
#include "image/enc_band_statistics.h"

#include <algorithm>
#include <memory>

#include "image/enc_class_buckets.h"

namespace plux {

namespace {

// Adds the sample at column x to its class's normal equations, upper
// triangle and right-hand side only, in 64-bit sums: right for any value.
void addSample(const RingRows& rows, int x, ClassStatistics& stats) {
    const set_predictor_detail::Neighbourhood v = set_predictor_detail::gather(rows, x);
    const int taps[kTapCount] = {v.w, v.ww, v.www, v.wwww, v.nee, v.ne, v.n, v.nw, v.nww, v.nne, v.nn, v.nnn};
    const int k = set_predictor_detail::gradientClass(v);
    ++stats.count[k];
    std::int64_t(&sums)[kTapCount][kNormalColumns] = stats.sums[k];
    const int value = rows.row0[x];
    for (int i = 0; i < kTapCount; ++i) {
        std::int64_t* rowI = sums[i];
        const std::int32_t vi = taps[i];
        for (int j = i; j < kTapCount; ++j) rowI[j] += vi * taps[j];
        rowI[kTapCount] += vi * value;
    }
}

}  // namespace

void clearStatistics(ClassStatistics& stats) {
    for (int k = 0; k < kClassCount; ++k) {
        stats.count[k] = 0;
        for (int i = 0; i < kTapCount; ++i)
            for (int j = 0; j < kNormalColumns; ++j) stats.sums[k][i][j] = 0;
    }
}

void addStatistics(ClassStatistics& total, const ClassStatistics& part) {
    for (int k = 0; k < kClassCount; ++k) {
        total.count[k] += part.count[k];
        for (int i = 0; i < kTapCount; ++i)
            for (int j = 0; j < kNormalColumns; ++j) total.sums[k][i][j] += part.sums[k][i][j];
    }
}

void gatherStatisticsBySample(const RowRing& ring, const AnalysisRange& range, ClassStatistics& stats) {
    const int endColumn = range.firstColumn + range.columnCount;
    for (int y = range.firstRow; y < range.firstRow + range.rowCount; ++y) {
        const RingRows rows = ring.window(y);
        for (int x = range.firstColumn; x < endColumn; ++x) addSample(rows, x, stats);
    }
}

namespace {

// About 180 KB: too much for a worker's stack, and allocated once per thread
// rather than once per call. An analysis calls gatherStatistics for every
// round of every set; a fresh block each time came as fresh pages, whose
// faults cost more than the statistics of a small band. Every call ends
// with flushAll, which leaves every bucket empty for the next.
ClassBuckets* threadBuckets() {
    thread_local const std::unique_ptr<ClassBuckets> buckets = std::make_unique_for_overwrite<ClassBuckets>();
    return buckets.get();
}

}  // namespace

void gatherStatistics(const RowRing& ring, const AnalysisRange& range, ClassStatistics& stats) {
    if (range.columnCount <= 0 || range.rowCount <= 0) return;
    ClassBuckets* const buckets = threadBuckets();
    std::uint8_t classes[kClassChunk];
    const int endColumn = range.firstColumn + range.columnCount;
    for (int y = range.firstRow; y < range.firstRow + range.rowCount; ++y) {
        const RingRows rows = ring.window(y);
        for (int first = range.firstColumn; first < endColumn; first += kClassChunk) {
            const int count = std::min(kClassChunk, endColumn - first);
            if (!chunkIsNarrow(rows, first, count)) {
                for (int x = first; x < first + count; ++x) addSample(rows, x, stats);
                continue;
            }
            narrowClasses(rows, first, count, classes);
            buckets->add(rows, first, count, classes, stats);
        }
    }
    buckets->flushAll(stats);
}

}  // namespace plux
