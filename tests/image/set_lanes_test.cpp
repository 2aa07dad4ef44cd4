// The decoder's lane predictions agree with predictFromSet for every set slot
// of planes 0 and 2: random rings of flat, busy, +-255 values, values at the
// bound up to which the lanes are always exact and just beyond it, and any
// 16-bit values; rows 1 to 5 (the vertical extrapolation starts at row 3);
// the plane coder's chunks, whose first starts at column 1 (x = 1, 2 and 3
// change the horizontal rules); terms prepared with and without the analysed
// mode's parts. The current row's lanes are filled as the decoder fills them,
// from the sample just "decoded" less each difference ring's base.
#include "image/set_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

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

// The slots of a plane: their sets, and the slot that reads the sample ring.
struct PlaneSlots {
    int sets[3];
    int count;
    int sampleSlot;
    SetLaneVector difference;
};

constexpr PlaneSlots kPlane0 = {{0, 3, 0}, 2, 0, kDifferenceLanes<false, true, false>};
constexpr PlaneSlots kPlane2 = {{4, 5, 2}, 3, 2, kDifferenceLanes<true, true, false>};

// Returns how many samples the lanes left to predictFromTerms.
int expectLanesGiveThePlainPredictions(std::mt19937& random, const PlaneSlots& plane, RingValues values) {
    SetCoefficients coefficients{};
    SetClassFlags classEnabled{};
    RowRing rings[3];
    for (int slot = 0; slot < plane.count; ++slot)
        rings[slot] = randomRing(random, values, plane.sets[slot] >= 3 ? 0 : 128);
    // Each difference ring's value is the sample less its base: the bases
    // that make the random rings such differences, wrapped to 16 bits as the
    // decoder stores differences.
    std::vector<std::int16_t> bases[3];
    auto terms = std::make_unique<SetRowTerms[]>(3);
    auto lanes = std::make_unique<SetLaneTerms>();
    int inexact = 0;
    for (int analyse = 0; analyse < 2; ++analyse) {
        for (int r = 1; r < kRows; ++r) {
            RingRows windows[3];
            for (int slot = 0; slot < plane.count; ++slot) windows[slot] = rings[slot].window(r);
            const std::int16_t* sampleRow = windows[plane.sampleSlot].row0;
            SetLaneSource sources[3];
            for (int slot = 0; slot < plane.count; ++slot) {
                const bool differenceSet = plane.sets[slot] >= 3;
                bases[slot].assign(kWidth, 0);
                for (int x = 0; x < kWidth; ++x)
                    bases[slot][x] = static_cast<std::int16_t>(sampleRow[x] - windows[slot].row0[x]);
                sources[slot] = {&terms[slot], &windows[slot], differenceSet ? bases[slot].data() : nullptr,
                                 differenceSet};
            }
            for (int first = 1; first < kWidth;) {
                const int count = std::min(kTermChunk, kWidth - first);
                for (int slot = 0; slot < plane.count; ++slot)
                    prepareSetRowTerms(terms[slot], windows[slot], first, count, plane.sets[slot] >= 3,
                                       analyse != 0);
                interleaveSetTerms(*lanes, sources, plane.count, first, count);
                for (int x = first; x < first + count; ++x) {
                    const SetLaneVector predicted = predictSetLanes(*lanes, plane.difference, x, r);
                    if (predicted[3] != 0) {
                        ++inexact;
                    } else {
                        for (int slot = 0; slot < plane.count; ++slot) {
                            const int plain = predictFromSet(windows[slot], x, r, plane.sets[slot], false,
                                                             coefficients, classEnabled);
                            if (predicted[slot] != plain) {
                                ADD_FAILURE() << "set " << plane.sets[slot] << " x " << x << " r " << r
                                              << " analyse terms " << analyse << ": " << predicted[slot]
                                              << " != " << plain;
                                return inexact;
                            }
                        }
                    }
                    storeSetLanes(*lanes, x, sampleRow[x]);
                }
                first += count;
            }
        }
    }
    return inexact;
}

TEST(SetLanes, GiveThePlainPredictionsForEverySlot) {
    // Every error measure of cells within +-8191 is below 2^16 (four gaps of
    // at most 16382), so those lanes are always exact; at +-8192 four gaps
    // can reach 2^16.
    struct Case {
        RingValues values;
        bool alwaysExact;
    };
    const Case cases[] = {
        {{127, 130, false, false}, true},      // flat areas
        {{100, 140, false, false}, true},      // gentle
        {{0, 255, false, false}, true},        // busy samples
        {{-255, 255, false, false}, true},     // busy differences
        {{-255, 255, true, false}, true},      // the largest steps of 8-bit differences
        {{-8191, 8191, false, false}, true},   // the bound
        {{-8191, 8191, true, false}, true},    // at it, its largest steps
        {{-8192, 8192, true, false}, false},   // just beyond
        {{-32768, 32767, false, false}, false},
        {{-32768, 32767, true, false}, false},
        {{0, 255, false, true}, false},
    };
    std::mt19937 random(23);
    int inexact = 0;
    for (const Case& c : cases) {
        for (const PlaneSlots* plane : {&kPlane0, &kPlane2}) {
            for (int round = 0; round < 4; ++round) {
                const int left = expectLanesGiveThePlainPredictions(random, *plane, c.values);
                if (c.alwaysExact) {
                    EXPECT_EQ(left, 0) << "values " << c.values.low << " .. " << c.values.high;
                }
                inexact += left;
            }
        }
    }
    // The cases beyond the bound do reach the fallback.
    EXPECT_GT(inexact, 0);
}

}  // namespace
}  // namespace plux
