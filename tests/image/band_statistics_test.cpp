// The band analysis's sums equal products summed one by one in 64-bit
// integers, for values of any size: large values make the 32-bit lanes move
// into the 64-bit sums after every sample or two, small ones rarely.
#include "image/enc_band_statistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace plux {
namespace {

void expectExactSums(int low, int high, unsigned seed) {
    constexpr int kWidth = 40, kRows = 30;
    RowRing ring;
    ring.allocate(kWidth, 64, 0);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    for (int r = -3; r < kRows; ++r)
        for (int x = -3; x < kWidth + 3; ++x) ring.row(r)[x] = static_cast<std::int16_t>(value(random));
    const AnalysisRange range{1, 0, kWidth - 1, kRows};

    auto stats = std::make_unique<ClassStatistics>();
    auto pending = std::make_unique<PendingProducts>();
    gatherStatistics(ring, range, *stats, *pending);

    auto expected = std::make_unique<ClassStatistics>();
    *expected = {};
    for (int y = 0; y < kRows; ++y) {
        const RingRows rows = ring.window(y);
        for (int x = 1; x < kWidth; ++x) {
            const set_predictor_detail::Neighbourhood v = set_predictor_detail::gather(rows, x);
            const std::int64_t taps[kNormalColumns] = {v.w,  v.ww,  v.www, v.wwww, v.nee, v.ne,       v.n,
                                                       v.nw, v.nww, v.nne, v.nn,   v.nnn, rows.row0[x]};
            const int k = set_predictor_detail::gradientClass(v);
            ++expected->count[k];
            for (int i = 0; i < kTapCount; ++i)
                for (int j = i; j < kNormalColumns; ++j) expected->sums[k][i][j] += taps[i] * taps[j];
        }
    }
    for (int k = 0; k < kClassCount; ++k) {
        ASSERT_EQ(stats->count[k], expected->count[k]) << k;
        for (int i = 0; i < kTapCount; ++i)
            for (int j = i; j < kNormalColumns; ++j) ASSERT_EQ(stats->sums[k][i][j], expected->sums[k][i][j]);
    }
}

TEST(BandStatistics, SumsOfSmallValuesAreExact) { expectExactSums(-255, 255, 1); }

TEST(BandStatistics, SumsOfExtremeValuesAreExact) {
    expectExactSums(-32768, 32767, 2);
    expectExactSums(32000, 32767, 3);  // every product near 2^30: the lanes move after each sample
    expectExactSums(-32768, -32000, 4);
}

}  // namespace
}  // namespace plux
