// The band analysis's sums of products, the one loop of the analysis that
// runs per sample. Integer only; where the processor has 256-bit integer
// vectors a second build of it is chosen at run time, with the same sums.
#include "image/enc_band_statistics.h"

#include <algorithm>
#include <climits>

namespace plux {

namespace {

void clear(ClassStatistics& stats, PendingProducts& pending) {
    for (int k = 0; k < kClassCount; ++k) {
        stats.count[k] = 0;
        pending.pending[k] = 0;
        for (int i = 0; i < kTapCount; ++i) {
            for (int j = 0; j < kNormalColumns; ++j) stats.sums[k][i][j] = 0;
            for (int j = 0; j < kLanes; ++j) pending.lanes[k][i][j] = 0;
        }
    }
}

void flush(ClassStatistics& stats, PendingProducts& pending, int k) {
    for (int i = 0; i < kTapCount; ++i) {
        for (int j = i; j < kNormalColumns; ++j) stats.sums[k][i][j] += pending.lanes[k][i][j];
        for (int j = 0; j < kLanes; ++j) pending.lanes[k][i][j] = 0;
    }
    pending.pending[k] = 0;
}

// Adds one sample's products to its class's lanes. Rows 8..11 need only
// lanes 8..15 (their diagonal lies there).
inline void accumulate(std::int32_t (&lanes)[kTapCount][kLanes], const std::int32_t (&v)[kLanes]) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < kLanes; ++j) lanes[i][j] += v[i] * v[j];
    for (int i = 8; i < kTapCount; ++i)
        for (int j = 8; j < kLanes; ++j) lanes[i][j] += v[i] * v[j];
}

// The largest magnitude among the values the fit reads: the range's columns
// and the four left and two right of them, its rows and the three above.
std::int32_t largestMagnitude(const RowRing& ring, const AnalysisRange& range) {
    std::int32_t largest = 0;
    for (int y = range.firstRow - 3; y < range.firstRow + range.rowCount; ++y) {
        const std::int16_t* row = ring.row(y);
        for (int x = range.firstColumn - 4; x < range.firstColumn + range.columnCount + 2; ++x) {
            const std::int32_t magnitude = row[x] < 0 ? -row[x] : row[x];
            largest = magnitude > largest ? magnitude : largest;
        }
    }
    return largest;
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void gatherStatistics(const RowRing& ring, const AnalysisRange& range, ClassStatistics& stats,
                      PendingProducts& pending) {
    clear(stats, pending);
    const std::int64_t bound = largestMagnitude(ring, range);
    // Every value is 16-bit, so B^2 <= 2^30 and at least one sample fits.
    pending.flushInterval = static_cast<std::int32_t>(INT32_MAX / std::max<std::int64_t>(bound * bound, 1));

    const int endColumn = range.firstColumn + range.columnCount;
    for (int y = range.firstRow; y < range.firstRow + range.rowCount; ++y) {
        const RingRows rows = ring.window(y);
        for (int x = range.firstColumn; x < endColumn; ++x) {
            const set_predictor_detail::Neighbourhood v = set_predictor_detail::gather(rows, x);
            alignas(32) const std::int32_t values[kLanes] = {v.w,  v.ww, v.www, v.wwww, v.nee,       v.ne, v.n, v.nw,
                                                             v.nww, v.nne, v.nn, v.nnn, rows.row0[x], 0,    0,   0};
            const int k = set_predictor_detail::gradientClass(v);
            ++stats.count[k];
            accumulate(pending.lanes[k], values);
            if (++pending.pending[k] == pending.flushInterval) flush(stats, pending, k);
        }
    }
    for (int k = 0; k < kClassCount; ++k) flush(stats, pending, k);
}

}  // namespace plux
