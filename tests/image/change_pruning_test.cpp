// Pruning of coefficient changes: a change that buys little is set to 0 and
// the other weights make up for it as the normal equations say, weights at
// their base stay there, and no threshold leaves the weights as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "image/enc_change_pruning.h"

namespace plux {
namespace {

constexpr int kClass = 4;
constexpr std::int32_t kFullWeight = 16384;  // the reweighted sums' weight of residual 0

// Class kClass's sums over `samples` random neighbourhoods, every sample at
// full weight; `tap` gives each tap's value from the sample's random values.
template <typename Tap>
ClassStatistics sumsOf(int samples, Tap tap) {
    ClassStatistics stats{};
    std::mt19937 random(11);
    for (int n = 0; n < samples; ++n) {
        int drawn[kTapCount];
        for (int& v : drawn) v = static_cast<int>(random() % 201) - 100;
        int taps[kTapCount];
        for (int t = 0; t < kTapCount; ++t) taps[t] = tap(drawn, t);
        for (int i = 0; i < kTapCount; ++i)
            for (int j = i; j < kTapCount; ++j)
                stats.sums[kClass][i][j] += std::int64_t{kFullWeight} * taps[i] * taps[j];
        ++stats.count[kClass];
    }
    return stats;
}

int independentTap(const int (&drawn)[kTapCount], int t) { return drawn[t]; }

TEST(ChangePruning, NoThresholdKeepsTheWeightsAndAHugeOneSendsNoChange) {
    const ClassStatistics stats = sumsOf(500, independentTap);
    const std::int32_t current[kTapCount] = {700, -40, 90, 3, -5, 260, 512, -300, 18, 1, -2, 40};
    const std::int32_t base[kTapCount] = {650, -40, 0, 0, 0, 200, 500, -250, 0, 0, 0, 0};
    std::int32_t pruned[kTapCount];
    pruneChanges(stats, kClass, current, base, 0.0, pruned);
    for (int t = 0; t < kTapCount; ++t) EXPECT_EQ(pruned[t], current[t]) << "tap " << t;
    pruneChanges(stats, kClass, current, base, 1e30, pruned);
    for (int t = 0; t < kTapCount; ++t) EXPECT_EQ(pruned[t], base[t]) << "tap " << t;
}

// Independent taps of equal spread: pinning a weight costs its step
// squared times the tap's sum of squares, and moves no other weight. So a
// threshold between the costs of the small steps and the large ones pins
// just the small ones.
TEST(ChangePruning, PinsTheChangesThatCostLeastAndOnlyThose) {
    const ClassStatistics stats = sumsOf(4000, independentTap);
    const std::int32_t current[kTapCount] = {2, -3, 1, 400, -500, 2, 600, -1, 3, 700, -2, 800};
    const std::int32_t base[kTapCount] = {};
    // About 4000 samples of mean square 3367: a step of s 1024ths costs
    // about s^2 * 13 squared values, 117 for a step of 3, 2 million for 400.
    std::int32_t pruned[kTapCount];
    pruneChanges(stats, kClass, current, base, 1000.0, pruned);
    for (int t = 0; t < kTapCount; ++t) {
        const bool small = current[t] >= -3 && current[t] <= 3;
        if (small)
            EXPECT_EQ(pruned[t], 0) << "tap " << t;
        else
            EXPECT_NEAR(pruned[t], current[t], 1) << "tap " << t;
    }
}

// Two taps that always hold the same value: their weights act only through
// their sum, so pinning one costs nothing and the other takes over its
// weight whole.
TEST(ChangePruning, AnEqualTapTakesOverThePinnedWeight) {
    const ClassStatistics stats = sumsOf(800, [](const int (&drawn)[kTapCount], int t) {
        return t == 1 ? drawn[0] + (drawn[1] % 2) : drawn[t];
    });
    std::int32_t current[kTapCount] = {};
    current[0] = 300;
    current[1] = 9;
    const std::int32_t base[kTapCount] = {};
    std::int32_t pruned[kTapCount];
    pruneChanges(stats, kClass, current, base, 50.0, pruned);
    EXPECT_EQ(pruned[1], 0);
    EXPECT_NEAR(pruned[0], 309, 1);
    for (int t = 2; t < kTapCount; ++t) EXPECT_EQ(pruned[t], 0) << "tap " << t;
}

}  // namespace
}  // namespace plux
