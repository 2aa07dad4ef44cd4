// The encoder's chunk predictions agree with predictFromSet at every column:
// random rings of flat, busy and any 16-bit values (in 16-bit lanes up to the
// limit and at it, in 32-bit lanes beyond), every set, both modes,
// rows 1 to 3 and beyond (the vertical extrapolation starts at row 3), the
// plane coder's chunks, whose first starts at column 1 (x = 1, 2 and 3 change
// the horizontal rules), and chunks cut at odd places.
#include "image/enc_set_predictions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "image/row_ring.h"

namespace plux {
namespace {

constexpr int kWidth = 300;  // more than one chunk
constexpr int kRows = 6;

struct RingValues {
    int low, high;
    bool endsOnly;  // only low and high: the largest differences and curvatures
    bool extremes;  // a few cells at the 16-bit extremes besides
};

RowRing randomRing(std::mt19937& random, RingValues values, std::int16_t margin) {
    RowRing ring;
    ring.allocate(kWidth, 8, margin);
    std::uniform_int_distribution<int> value(values.low, values.high), coin(0, 1);
    // Row 0 is the first row predicted; rows -3 .. -1 sit above it.
    for (int r = -3; r < kRows; ++r)
        for (int x = 0; x < kWidth; ++x)
            ring.row(r)[x] = static_cast<std::int16_t>(values.endsOnly ? (coin(random) ? values.high : values.low)
                                                                       : value(random));
    if (values.extremes) {
        std::uniform_int_distribution<int> column(-3, kWidth + 2), row(-3, kRows - 1);
        for (int k = 0; k < 20; ++k) ring.row(row(random))[column(random)] = coin(random) ? INT16_MAX : INT16_MIN;
    }
    return ring;
}

void expectChunksGiveThePlainPredictions(std::mt19937& random, RingValues values, int weightLimit,
                                         int enabledPercent) {
    SetCoefficients coefficients;
    SetClassFlags classEnabled;
    std::uniform_int_distribution<int> weight(-weightLimit, weightLimit);
    std::int32_t predictions[kTermChunk];
    for (int set = 0; set < kSetCount; ++set) {
        const bool differenceSet = set >= 3;
        const RowRing ring = randomRing(random, values, differenceSet ? 0 : 128);
        for (int k = 0; k < kClassCount; ++k) {
            classEnabled[k] = static_cast<int>(random() % 100) < enabledPercent;
            for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = weight(random);
        }
        for (int analyse = 0; analyse < 2; ++analyse) {
            for (int r = 1; r < kRows; ++r) {
                const RingRows rows = ring.window(r);
                // The plane coder's chunks, then chunks of 1, 2 and 5 columns
                // followed by the rest at the chunk size.
                for (int cut = 0; cut < 2; ++cut) {
                    for (int first = 1; first < kWidth;) {
                        int count = std::min(kTermChunk, kWidth - first);
                        if (cut == 1 && first < 9) count = first == 1 ? 1 : (first == 2 ? 2 : 5);
                        predictChunkSet(predictions, rows, first, count, r, differenceSet, analyse != 0,
                                        coefficients, classEnabled);
                        for (int x = first; x < first + count; ++x) {
                            const int plain =
                                predictFromSet(rows, x, r, set, analyse != 0, coefficients, classEnabled);
                            ASSERT_EQ(predictions[x - first], plain) << "set " << set << " analyse " << analyse
                                                                     << " x " << x << " r " << r << " cut " << cut;
                        }
                        first += count;
                    }
                }
            }
        }
    }
}

TEST(EncSetPredictions, ChunksGiveThePlainPredictions) {
    struct Case {
        RingValues values;
        int weightLimit;
        int enabledPercent;  // the share of classes that predict linearly
    };
    const Case cases[] = {
        {{127, 130, false, false}, 3000, 50},        // flat: mostly the flat estimate
        {{127, 130, false, true}, 3000, 50},         // the same with a few extreme cells: 32-bit lanes
        {{100, 140, false, false}, 3000, 50},        // mildly busy
        {{100, 140, false, true}, 3000, 50},         // the same with a few extreme cells
        {{0, 255, false, false}, 3000, 50},          // busy samples
        {{-255, 255, false, false}, 3000, 50},       // busy differences
        {{0, 255, false, false}, 3000, 100},         // every class linear: no directional predictor
        {{-255, 255, false, false}, 3000, 97},       // nearly every class linear
        {{-32768, 32767, false, true}, 3000, 100},   // every class linear, 32-bit lanes
        {{-1024, 1024, false, false}, 3000, 50},     // 16-bit lanes up to their limit
        {{-1024, 1024, true, false}, 3000, 50},      // and at it
        {{-1025, 1025, true, false}, 3000, 50},      // beyond 1024, still 16-bit lanes
        {{-kNarrowSetLimit, kNarrowSetLimit, true, false}, 3000, 50},  // at the 16-bit limit
        {{-kNarrowSetLimit - 1, kNarrowSetLimit + 1, true, false}, 3000, 50},  // just beyond: 32-bit
        {{-32768, 32767, false, false}, 3000, 50},   // any 16-bit value
        {{-32768, 32767, true, false}, 1 << 30, 50}, // the extremes only, linear sums that wrap
    };
    std::mt19937 random(21);
    for (const Case& c : cases)
        for (int round = 0; round < 10; ++round)
            expectChunksGiveThePlainPredictions(random, c.values, c.weightLimit, c.enabledPercent);
}

// The 16-bit lanes end exactly at the limit their proof allows, and are
// exact there in the worst neighbourhoods: +-L alternating along the rows,
// down the columns and in a checkerboard gives every difference 2L and every
// curvature 4L, so gradient plus curvature reaches 24L = 32760. The limit is
// written here as the proof gives it, so that the encoder's cannot move
// either way unnoticed.
TEST(EncSetPredictions, SixteenBitLanesEndAtTheirExactLimit) {
    constexpr int kLimit = 32767 / 24;
    const auto alternating = [](int pattern, int x, int r) {
        const int phase = pattern == 0 ? x : (pattern == 1 ? r : x + r);
        return static_cast<std::int16_t>((phase & 1) ? -kLimit : kLimit);
    };
    constexpr int kFirst = 40, kCount = 32;
    SetCoefficients coefficients;
    SetClassFlags classEnabled;
    for (int k = 0; k < kClassCount; ++k) {
        classEnabled[k] = k % 2;
        for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = (k + 1) * (t % 3 == 0 ? -300 : 211);
    }
    std::int32_t predictions[kTermChunk];
    for (int pattern = 0; pattern < 3; ++pattern) {
        RowRing ring;
        ring.allocate(kWidth, 8, 0);
        for (int r = -3; r < kRows; ++r)
            for (int x = -3; x < kWidth + 3; ++x) ring.row(r)[x] = alternating(pattern, x, r);
        const int r = 4;
        const RingRows rows = ring.window(r);
        ASSERT_TRUE(setChunkFitsNarrowLanes(rows, kFirst, kCount)) << "pattern " << pattern;
        for (int set : {1, 3}) {
            for (int analyse = 0; analyse < 2; ++analyse) {
                predictChunkSet(predictions, rows, kFirst, kCount, r, set >= 3, analyse != 0, coefficients,
                                classEnabled);
                for (int x = kFirst; x < kFirst + kCount; ++x)
                    ASSERT_EQ(predictions[x - kFirst],
                              predictFromSet(rows, x, r, set, analyse != 0, coefficients, classEnabled))
                        << "pattern " << pattern << " set " << set << " analyse " << analyse << " x " << x;
            }
        }
        // One cell past the limit anywhere the chunk reads sends it to
        // 32-bit lanes: the leftmost (WWWW of the first column), the
        // rightmost (NEE of the last) and one three rows up.
        struct Cell {
            int row, column;
        };
        for (const Cell cell : {Cell{r, kFirst - 4}, Cell{r - 1, kFirst + kCount + 1}, Cell{r - 3, kFirst + 5}}) {
            for (const int beyond : {kLimit + 1, -kLimit - 1}) {
                std::int16_t& value = ring.row(cell.row)[cell.column];
                const std::int16_t kept = value;
                value = static_cast<std::int16_t>(beyond);
                EXPECT_FALSE(setChunkFitsNarrowLanes(ring.window(r), kFirst, kCount))
                    << "row " << cell.row << " column " << cell.column << " value " << beyond;
                value = kept;
            }
        }
    }
}

}  // namespace
}  // namespace plux
