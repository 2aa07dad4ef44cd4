// The encoder's chunk predictions agree with predictFromSet at every column:
// random rings of flat, busy and any 16-bit values, every set, both modes,
// rows 1 to 3 and beyond (the vertical extrapolation starts at row 3), chunks
// that start at column 1 (x = 1, 2 and 3 change the horizontal rules) and
// chunks cut at odd places.
#include "image/enc_set_predictions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "image/row_ring.h"

namespace plux {
namespace {

constexpr int kWidth = 300;  // more than one chunk
constexpr int kRows = 6;

struct ValueRange {
    int low, high;
};

RowRing randomRing(std::mt19937& random, ValueRange range, std::int16_t margin) {
    RowRing ring;
    ring.allocate(kWidth, 8, margin);
    std::uniform_int_distribution<int> value(range.low, range.high);
    // Row 0 is the first row predicted; rows -3 .. -1 sit above it.
    for (int r = -3; r < kRows; ++r)
        for (int x = 0; x < kWidth; ++x) ring.row(r)[x] = static_cast<std::int16_t>(value(random));
    // A few cells at the 16-bit extremes in otherwise narrow data.
    std::uniform_int_distribution<int> column(-3, kWidth + 2), row(-3, kRows - 1), extreme(0, 1);
    for (int k = 0; k < 20; ++k)
        ring.row(row(random))[column(random)] = extreme(random) ? INT16_MAX : INT16_MIN;
    return ring;
}

void expectChunksGiveThePlainPredictions(std::mt19937& random, ValueRange range, int weightLimit) {
    SetCoefficients coefficients;
    SetClassFlags classEnabled;
    std::uniform_int_distribution<int> weight(-weightLimit, weightLimit);
    std::int32_t predictions[kTermChunk];
    for (int set = 0; set < kSetCount; ++set) {
        const bool differenceSet = set >= 3;
        const RowRing ring = randomRing(random, range, differenceSet ? 0 : 128);
        for (int k = 0; k < kClassCount; ++k) {
            classEnabled[k] = static_cast<int>(random() % 2);
            for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = weight(random);
        }
        for (int analyse = 0; analyse < 2; ++analyse) {
            for (int r = 1; r < kRows; ++r) {
                const RingRows rows = ring.window(r);
                // Chunks of 1, 2 and 5 columns, then the rest at the chunk size.
                for (int first = 1; first < kWidth;) {
                    const int count = first == 1 ? 1 : (first == 2 ? 2 : (first == 4 ? 5 : std::min(kTermChunk, kWidth - first)));
                    predictChunkSet(predictions, rows, first, count, r, differenceSet, analyse != 0, coefficients,
                                    classEnabled);
                    for (int x = first; x < first + count; ++x) {
                        const int plain = predictFromSet(rows, x, r, set, analyse != 0, coefficients, classEnabled);
                        ASSERT_EQ(predictions[x - first], plain)
                            << "set " << set << " analyse " << analyse << " x " << x << " r " << r;
                    }
                    first += count;
                }
            }
        }
    }
}

TEST(EncSetPredictions, ChunksGiveThePlainPredictions) {
    struct Case {
        ValueRange range;
        int weightLimit;
    };
    const Case cases[] = {
        {{127, 130}, 3000},        // flat: mostly the flat estimate
        {{100, 140}, 3000},        // mildly busy
        {{0, 255}, 3000},          // busy samples
        {{-255, 255}, 3000},       // busy differences
        {{-32768, 32767}, 3000},   // any 16-bit value
        {{-32768, 32767}, 1 << 30} // linear sums that wrap
    };
    std::mt19937 random(21);
    for (const Case& c : cases)
        for (int round = 0; round < 10; ++round) expectChunksGiveThePlainPredictions(random, c.range, c.weightLimit);
}

}  // namespace
}  // namespace plux
