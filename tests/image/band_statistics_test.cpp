// Band statistics: the bucketed narrow gathering gives exactly the sums of
// the one-sample-at-a-time 64-bit reference, whatever the ring holds.
#include "image/enc_band_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

namespace plux {
namespace {

using ValueSource = std::function<int(std::mt19937& generator, int x, int r)>;

struct Case {
    const char* what;
    int width;
    int firstRow;
    int rowCount;
    int firstColumn;
    int columnCount;  // -1: every column from firstColumn to the last
    std::int16_t margin;
    ValueSource value;
    int leastClasses;  // classes the reference must see samples in
};

int uniform(std::mt19937& generator, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(generator);
}

// Mostly `rest`, now and then one of the extreme 16-bit values.
ValueSource sprinkled(ValueSource rest, int oneIn) {
    return [rest, oneIn](std::mt19937& generator, int x, int r) {
        if (uniform(generator, 0, oneIn - 1) == 0) return uniform(generator, 0, 1) ? 32767 : -32768;
        return rest(generator, x, r);
    };
}

const ValueSource kSamples = [](std::mt19937& g, int, int) { return uniform(g, 0, 255); };
// Patches of stripes across, stripes down and noise, each of its own
// strength: samples of nearly every class.
const ValueSource kTextured = [](std::mt19937& g, int x, int r) {
    const int patch = (x / 6) * 7 + (r / 3) * 3;
    const int strength = patch % 4 == 0 ? 1 : patch % 4 == 1 ? 4 : patch % 4 == 2 ? 12 : 40;
    const int noise = uniform(g, -1, 1);
    switch (patch / 4 % 3) {
        case 0: return 128 + (r % 2 ? strength : -strength) + noise;
        case 1: return 128 + (x % 2 ? strength : -strength) + noise;
        default: return 128 + uniform(g, -strength, strength);
    }
};
const ValueSource kDifferences = [](std::mt19937& g, int, int) { return uniform(g, -255, 255); };
// Flat areas with a few steps: long runs of one class, buckets filled and
// emptied many times over.
const ValueSource kFlat = [](std::mt19937& g, int x, int r) {
    return (x / 97 + r / 5) % 3 * 40 + 100 + (uniform(g, 0, 30) == 0 ? 1 : 0);
};
// The largest narrow magnitudes: every product as large as the narrow
// sums allow.
const ValueSource kAtBound = [](std::mt19937& g, int, int) { return uniform(g, 0, 1) ? 1023 : -1023; };
// One step past the bound now and then: those chunks fall back.
const ValueSource kPastBound = [](std::mt19937& g, int, int) {
    const int v = uniform(g, -1023, 1023);
    return uniform(g, 0, 400) == 0 ? (v < 0 ? -1024 : 1024) : v;
};
const ValueSource kAnyInt16 = [](std::mt19937& g, int, int) { return uniform(g, -32768, 32767); };

void fill(RowRing& ring, const Case& c, unsigned seed) {
    std::mt19937 generator(seed);
    // A small ring: the range wraps around it.
    ring.allocate(c.width, 32, c.margin);
    for (int r = c.firstRow - 3; r < c.firstRow + c.rowCount; ++r)
        for (int x = 0; x < c.width; ++x) ring.row(r)[x] = static_cast<std::int16_t>(c.value(generator, x, r));
}

// Statistics that already hold something, so that adding is checked too.
void prefill(ClassStatistics& stats) {
    clearStatistics(stats);
    for (int k = 0; k < kClassCount; ++k) {
        stats.count[k] = 3 * k;
        for (int i = 0; i < kTapCount; ++i)
            for (int j = 0; j < kNormalColumns; ++j) stats.sums[k][i][j] = (k - 10) * 1000003 + i * 13 + j;
    }
}

TEST(BandStatistics, BucketedGatheringEqualsTheSampleBySampleSums) {
    const Case cases[] = {
        {"textured samples, odd width", 301, 0, 24, 1, -1, 0, kTextured, 21},
        {"noise, wrapping the ring", 257, 27, 14, 1, -1, 0, kSamples, 10},
        {"differences", 513, 5, 12, 1, -1, 0, kDifferences, 10},
        {"flat with steps", 997, 0, 30, 1, -1, 128, kFlat, 2},
        {"at the narrow bound", 333, 2, 20, 1, -1, 1023, kAtBound, 1},
        {"past the narrow bound", 419, 0, 16, 1, -1, 0, kPastBound, 1},
        {"extreme values sprinkled", 611, 3, 16, 1, -1, 0, sprinkled(kTextured, 700), 21},
        {"extreme margin", 77, 0, 20, 1, -1, -32768, kSamples, 1},
        {"any 16-bit value", 129, 0, 10, 1, -1, 32767, kAnyInt16, 1},
        {"part of the row", 600, 1, 9, 200, 301, 0, kDifferences, 1},
        {"two columns", 3, 0, 40, 1, -1, 0, kSamples, 1},
        {"one column", 2, 0, 40, 1, -1, 0, sprinkled(kDifferences, 50), 1},
        {"no column", 1, 0, 40, 1, -1, 0, kSamples, 0},
        {"no row", 100, 4, 0, 1, -1, 0, kSamples, 0},
    };
    // About 26 KB each: on the heap.
    const auto bucketed = std::make_unique<ClassStatistics>();
    const auto reference = std::make_unique<ClassStatistics>();
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            RowRing ring;
            fill(ring, c, seed);
            const int columnCount = c.columnCount >= 0 ? c.columnCount : c.width - c.firstColumn;
            const AnalysisRange range{c.firstColumn, c.firstRow, columnCount, c.rowCount};
            prefill(*bucketed);
            prefill(*reference);
            gatherStatistics(ring, range, *bucketed);
            gatherStatisticsBySample(ring, range, *reference);

            int classesSeen = 0;
            for (int k = 0; k < kClassCount; ++k) {
                ASSERT_EQ(bucketed->count[k], reference->count[k]) << c.what << ", seed " << seed << ", class " << k;
                classesSeen += reference->count[k] > 3 * k ? 1 : 0;
                for (int i = 0; i < kTapCount; ++i)
                    for (int j = 0; j < kNormalColumns; ++j)
                        ASSERT_EQ(bucketed->sums[k][i][j], reference->sums[k][i][j])
                            << c.what << ", seed " << seed << ", class " << k << ", entry " << i << "," << j;
            }
            EXPECT_GE(classesSeen, c.leastClasses) << c.what << ", seed " << seed;
        }
    }
}

}  // namespace
}  // namespace plux
