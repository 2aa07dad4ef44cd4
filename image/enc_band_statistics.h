// The band analysis's sums of products: for every gradient class, the
// normal equations of the least-squares fit (upper triangle and right-hand
// side) over the samples of a band, summed exactly in integers.
#pragma once

#include <cstdint>

#include "image/enc_band_analysis.h"

namespace plux {

// The sums of products are kept as 64-bit integers while a band is read and
// turned into doubles once. Products of 16-bit values fit a 32-bit int and
// every sum stays far below 2^53 (at most 1000 x 65535 samples of at most
// 2^30), so this equals adding each product to a double, exactly, in any
// order, and integer additions are cheaper.
struct ClassStatistics {
    std::int32_t count[kClassCount];
    std::int64_t sums[kClassCount][kTapCount][kNormalColumns];
};

// The products are first summed in 32-bit lanes, which vector units add 8 at
// a time, and moved into the 64-bit sums before a lane can overflow: with
// every value read of magnitude at most B, `flushInterval` = (2^31 - 1) / B^2
// samples keep each lane within 32 bits. Row i of a class holds v_i times
// (v_0 .. v_11, X, 0, 0, 0); only the entries on and above the diagonal and
// the right-hand side are kept, the rest is scratch.
constexpr int kLanes = 16;
struct PendingProducts {
    alignas(32) std::int32_t lanes[kClassCount][kTapCount][kLanes];
    std::int32_t pending[kClassCount];
    std::int32_t flushInterval;
};

// Sums the statistics of `range` of the set served by `ring` (both cleared
// first). The count and sums of every class are exact.
void gatherStatistics(const RowRing& ring, const AnalysisRange& range, ClassStatistics& stats,
                      PendingProducts& pending);

}  // namespace plux
