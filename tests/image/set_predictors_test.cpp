// Set predictors on tiny rings. Expected values were worked out from the
// prediction rules independently of this code (one of them is spelled out in
// full below); the cases aim at the branches and the edges of the rules.
#include "image/set_predictors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "image/row_ring.h"

namespace plux {
namespace {

constexpr std::int16_t kSampleMargin = 128;
constexpr std::int16_t kDifferenceMargin = 0;

// A ring whose image rows 0 .. rowCount-1 hold value(x, r); rows above the
// image and the margins keep `initial`, as in the codec.
RowRing makeRing(int width, int rowCount, std::int16_t initial,
                 const std::function<int(int x, int r)>& value) {
    RowRing ring;
    ring.allocate(width, 8, initial);
    for (int r = 0; r < rowCount; ++r)
        for (int x = 0; x < width; ++x) ring.row(r)[x] = static_cast<std::int16_t>(value(x, r));
    return ring;
}

// A neighbourhood of zeros around (x 4, row 3) of an 8-wide difference ring,
// with the named neighbours set; everything the predictors read is in the image.
constexpr int kNamedX = 4;
constexpr int kNamedRow = 3;

RowRing makeNamed(std::initializer_list<std::pair<const char*, int>> cells) {
    struct Offset {
        const char* name;
        int dx, up;
    };
    static constexpr Offset kOffsets[] = {
        {"W", -1, 0},    {"WW", -2, 0},   {"WWW", -3, 0},  {"WWWW", -4, 0},  {"NEE", 2, 1},
        {"NE", 1, 1},    {"N", 0, 1},     {"NW", -1, 1},   {"NWW", -2, 1},   {"NNEE", 2, 2},
        {"NNE", 1, 2},   {"NN", 0, 2},    {"NNW", -1, 2},  {"NNWW", -2, 2},  {"NNNEE", 2, 3},
        {"NNNE", 1, 3},  {"NNN", 0, 3},   {"NNNW", -1, 3},
    };
    RowRing ring = makeRing(8, 4, kDifferenceMargin, [](int, int) { return 0; });
    for (const auto& [name, value] : cells) {
        bool found = false;
        for (const Offset& o : kOffsets) {
            if (std::string(o.name) != name) continue;
            ring.row(kNamedRow - o.up)[kNamedX + o.dx] = static_cast<std::int16_t>(value);
            found = true;
        }
        EXPECT_TRUE(found) << "unknown neighbour " << name;
    }
    return ring;
}

// ---------------------------------------------------------------------------
// Flat areas and the rows above the image.

TEST(SetPredictorsFlat, EqualNeighboursPredictThatValue) {
    struct Case {
        std::int16_t initial;
        int value, set;
    };
    for (const Case& c : {Case{kSampleMargin, 77, 0}, Case{kSampleMargin, 77, 2},
                          Case{kDifferenceMargin, 5, 3}, Case{kDifferenceMargin, -9, 5}}) {
        RowRing ring = makeRing(8, 4, c.initial, [&](int, int) { return c.value; });
        // x 4 keeps every neighbour inside the image, so the margin is not read.
        RingRows rows = ring.window(3);
        EXPECT_EQ(predictDirectional(rows, 4, 3, c.set), c.value) << "set " << c.set;
        EXPECT_EQ(predictMedian(rows, 4, 3, c.set), c.value) << "set " << c.set;
        EXPECT_EQ(gradientClass(rows, 4), 0);
    }
}

TEST(SetPredictorsFlat, FirstRowsReadTheInitialValues) {
    // Row 1 of an untouched sample ring: the margin and the rows above the
    // image all read 128.
    RowRing ring = makeRing(6, 0, kSampleMargin, [](int, int) { return 0; });
    EXPECT_EQ(predictDirectional(ring.window(1), 1, 1, 1), 128);
    EXPECT_EQ(predictMedian(ring.window(1), 1, 1, 1), 128);
    EXPECT_EQ(gradientClass(ring.window(1), 1), 0);
}

// ---------------------------------------------------------------------------
// The directional predictor near the edges.

struct EdgeCase {
    const char* what;
    int (*value)(int x, int r);
    int rowCount;
    std::int16_t initial;
    int x, r, set;
    int directional, median;
};

int rowSlope(int x, int r) { return 128 + 20 * x - 7 * r; }
int columnSlope(int x, int r) { return 50 + 10 * r + x % 3; }
int mixedSlope(int x, int r) { return 100 + 12 * x + (x % 2 ? 3 * r : -2 * r); }
int evenOddRows(int x, int r) { return 128 + 11 * r + (x % 2) * 3; }

TEST(SetPredictorsEdges, MarginsAndExtrapolationLimits) {
    const EdgeCase cases[] = {
        // Left margin: WW.. read 128 (sample) or 0 (difference). At x 1 and 2
        // the curvature allows extrapolation, but x <= 2 keeps Ph = W
        // (with extrapolation these would be 126 and 149).
        {"x1 horizontal stays W", rowSlope, 4, kSampleMargin, 1, 3, 0, 129, 129},
        {"x2 horizontal stays W", rowSlope, 4, kSampleMargin, 2, 3, 0, 148, 148},
        {"x3 extrapolates", rowSlope, 4, kSampleMargin, 3, 3, 0, 168, 168},
        {"x1 sample margin", mixedSlope, 4, kSampleMargin, 1, 3, 0, 118, 116},
        {"x2 sample margin", mixedSlope, 4, kSampleMargin, 2, 3, 0, 120, 123},
        {"x3 sample margin", mixedSlope, 4, kSampleMargin, 3, 3, 0, 142, 140},
        {"x3 difference margin", mixedSlope, 4, kDifferenceMargin, 3, 3, 3, 141, 140},
        {"x4 clear of the margin", mixedSlope, 4, kSampleMargin, 4, 3, 0, 144, 147},
        // Right margin of an 8-wide ring: x 7 reads it at NE.., x 6 at NEE..
        {"width-2 sample", columnSlope, 4, kSampleMargin, 6, 3, 0, 79, 79},
        {"width-1 sample", columnSlope, 4, kSampleMargin, 7, 3, 0, 80, 81},
        {"width-2 difference", columnSlope, 4, kDifferenceMargin, 6, 3, 3, 80, 80},
        {"width-1 difference", columnSlope, 4, kDifferenceMargin, 7, 3, 3, 78, 78},
        // Rows 1 and 2: rows above the image read 128, and Pv stays N
        // (row 2 would extrapolate to 150).
        {"row 1", evenOddRows, 2, kSampleMargin, 4, 1, 0, 135, 135},
        {"row 2 vertical stays N", evenOddRows, 3, kSampleMargin, 4, 2, 0, 149, 149},
        {"row 3 extrapolates", evenOddRows, 4, kSampleMargin, 4, 3, 0, 160, 160},
        {"row 1 steep", columnSlope, 2, kSampleMargin, 4, 1, 0, 60, 60},
        {"row 2 steep", columnSlope, 3, kSampleMargin, 4, 2, 0, 68, 68},
    };
    for (const EdgeCase& c : cases) {
        RowRing ring = makeRing(8, c.rowCount, c.initial, c.value);
        EXPECT_EQ(predictDirectional(ring.window(c.r), c.x, c.r, c.set), c.directional) << c.what;
        EXPECT_EQ(predictMedian(ring.window(c.r), c.x, c.r, c.set), c.median) << c.what;
    }
}

TEST(SetPredictorsEdges, WeightedCombinationWorkedThrough) {
    // columnSlope at x 6 (right margin at NEE), row 3, set 0:
    // gradH 61, gradV 40 -> not flat; Pv = (3*N - NN)/2, ev = 20 (curvV 0);
    // Ph = W, eh = gradH; P3 = Pd. The 64-bit blend rounds to 79.
    RowRing ring = makeRing(8, 4, kSampleMargin, columnSlope);
    EXPECT_EQ(predictDirectional(ring.window(3), 6, 3, 0), 79);
}

TEST(SetPredictorsEdges, ColumnRampPredictsNorth) {
    // Equal down each column: gradV = curvV = 0, so ev = 0 and Pv = N wins,
    // even where the margins make gradH large.
    RowRing ring = makeRing(8, 4, kSampleMargin, [](int x, int) { return 10 * x + 20; });
    for (int x = 1; x <= 7; ++x)
        EXPECT_EQ(predictDirectional(ring.window(3), x, 3, 0), 10 * x + 20) << "x " << x;
}

// ---------------------------------------------------------------------------
// Difference sets: the plane and diagonal estimates are averaged while their
// error measures differ by at most 7. NNWW feeds only ep, so the four cases
// differ in ep alone (ed = 69 throughout).

TEST(SetPredictorsDifferenceSets, EstimatesAveragedUpToSevenApart) {
    struct Case {
        int nnww, epMinusEd, expected;
    };
    for (const Case& c : {Case{-19, -8, 10}, Case{-18, -7, 8}, Case{-4, 7, 9}, Case{-3, 8, 7}}) {
        RowRing ring = makeNamed({{"NEE", -30}, {"N", 28}, {"NW", 24}, {"NNWW", c.nnww}});
        EXPECT_EQ(predictDirectional(ring.window(kNamedRow), kNamedX, kNamedRow, 3), c.expected)
            << "ep - ed = " << c.epMinusEd;
    }
}

// ---------------------------------------------------------------------------
// Gradient classes at each threshold: s <= 28, the direction bounds on
// d = dv - dh (60, -60, 10, -10), curvature (+10) and activity s > 120 (+5).

TEST(SetPredictorsGradientClass, Thresholds) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, int>> cells;
        int expected;
    };
    const Case cases[] = {
        {"s 28 smooth", {{"W", 14}}, 0},
        {"s 30 d 0", {{"W", 15}}, 1},
        {"d 60", {{"W", 30}, {"WW", 30}, {"WWW", 30}, {"WWWW", 30}}, 3},
        {"d 61", {{"W", 30}, {"WW", 30}, {"WWW", 30}, {"WWWW", 30}, {"NNN", 1}}, 5},
        {"d 10", {{"W", 10}, {"WW", 10}, {"WWW", 10}, {"WWWW", 10}, {"N", 10}}, 1},
        {"d 11", {{"W", 10}, {"WW", 10}, {"WWW", 10}, {"WWWW", 10}, {"N", 9}}, 3},
        {"d -10 curved", {{"W", 5}, {"WW", 5}, {"WWW", 5}, {"WWWW", 5}, {"N", 20}}, 11},
        {"d -11 curved", {{"W", 5}, {"WW", 5}, {"WWW", 5}, {"WWWW", 5}, {"N", 21}}, 12},
        {"d -60 busy curved", {{"N", 60}}, 17},
        {"d -61 busy curved", {{"N", 61}}, 19},
        {"s 120", {{"W", 30}, {"WW", 30}, {"WWW", 30}, {"WWWW", 30}, {"N", 20}}, 3},
        {"s 121", {{"W", 30}, {"WW", 30}, {"WWW", 30}, {"WWWW", 30}, {"N", 20}, {"NNN", 1}}, 8},
    };
    for (const Case& c : cases) {
        RowRing ring = makeNamed(c.cells);
        EXPECT_EQ(gradientClass(ring.window(kNamedRow), kNamedX), c.expected) << c.what;
    }
}

// The encoder's branch-free class gives the rule's class at and around
// every threshold, in 16-bit and 32-bit lanes, up to the largest sums the
// narrow lanes see (20 x 1365).
TEST(SetPredictorsGradientClass, BranchFreeFormGivesTheRulesClass) {
    using set_predictor_detail::classOfGradients;
    using set_predictor_detail::classOfGradientsInLanes;
    const int sums[] = {0, 1, 10, 11, 14, 15, 28, 29, 30, 60, 61, 62, 100, 120, 121, 500, 13650, 27300};
    for (int dv : sums)
        for (int dh : sums)
            for (int curvature = -1; curvature <= 1; ++curvature) {
                const int cv = 100, ch = 100 + curvature;
                if (dv + dh > INT16_MAX) continue;
                const int expected = classOfGradients(dv, dh, cv, ch);
                const auto narrow = [](int v) { return static_cast<std::int16_t>(v); };
                EXPECT_EQ(classOfGradientsInLanes<std::int16_t>(narrow(dv), narrow(dh), narrow(cv), narrow(ch)),
                          expected)
                    << dv << " " << dh << " " << curvature;
                EXPECT_EQ(classOfGradientsInLanes<std::int32_t>(dv, dh, cv, ch), expected)
                    << dv << " " << dh << " " << curvature;
            }
}

// ---------------------------------------------------------------------------
// Median of the plane estimate, the smooth average and the directional one.

TEST(SetPredictorsMedian, EachCandidateCanBeTheMedian) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, int>> cells;
        int expected;
    };
    const Case cases[] = {
        // plane -8, smooth -2, directional 0
        {"smooth", {{"NW", 8}, {"NN", 10}, {"NNNEE", 7}}, -2},
        // plane 0, smooth -7, directional -5
        {"directional", {{"NE", -29}, {"WW", 22}, {"NNEE", 25}, {"NNW", -13}}, -5},
        // plane 0, smooth -3, directional 1
        {"plane", {{"NEE", 29}, {"NE", -14}, {"WW", -20}, {"NNNEE", 25}}, 0},
    };
    for (const Case& c : cases) {
        RowRing ring = makeNamed(c.cells);
        EXPECT_EQ(predictMedian(ring.window(kNamedRow), kNamedX, kNamedRow, 0), c.expected) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Linear prediction: S = 512 + sum, wrapped to 32 bits, shifted arithmetically.

TEST(SetPredictorsLinear, RoundsTowardMinusInfinityAndWraps) {
    struct Case {
        std::int32_t weightOfW;
        int w;
        int expected;
    };
    const Case cases[] = {
        {-513, 1, -1},              // S = -1
        {511, 1, 0},                // S = 1023
        {512, 1, 1},                // S = 1024
        {1024, -300, -300},         // exact negative
        {10240000, 255, -1644304},  // 512 + 2,611,200,000 wraps past 2^31
    };
    for (const Case& c : cases) {
        RowRing ring = makeNamed({{"W", c.w}});
        std::int32_t weights[kTapCount] = {c.weightOfW};
        EXPECT_EQ(predictLinear(ring.window(kNamedRow), kNamedX, weights), c.expected)
            << c.weightOfW << " x " << c.w;
    }
}

TEST(SetPredictorsLinear, TapOrder) {
    // Each tap gets its own power of two so the sum shows which value went where.
    RowRing ring = makeNamed({{"W", 1},   {"WW", 2},   {"WWW", 4},  {"WWWW", 8},
                              {"NEE", 16}, {"NE", 32},  {"N", 64},   {"NW", 128},
                              {"NWW", 256}, {"NNE", 512}, {"NN", 1024}, {"NNN", 2048},
                              {"NNEE", 30000}, {"NNW", 30000}, {"NNNE", 30000}});
    for (int t = 0; t < kTapCount; ++t) {
        std::int32_t weights[kTapCount] = {};
        weights[t] = 1024;
        EXPECT_EQ(predictLinear(ring.window(kNamedRow), kNamedX, weights), 1 << t) << "tap " << t;
    }
}

TEST(SetPredictorsFromSet, ChoosesByAnalyseAndClassFlag) {
    // Class 1 neighbourhood (s 30): W = 15, the rest 0.
    RowRing ring = makeNamed({{"W", 15}});
    RingRows rows = ring.window(kNamedRow);
    SetCoefficients coefficients = {};
    SetClassFlags enabled = {};
    coefficients[1][0] = 2048;  // class 1 predicts 2 x W
    coefficients[0][0] = 1024;  // class 0 would predict W

    const int median = predictMedian(rows, kNamedX, kNamedRow, 1);
    const int directional = predictDirectional(rows, kNamedX, kNamedRow, 1);
    ASSERT_EQ(gradientClass(rows, kNamedX), 1);
    EXPECT_EQ(predictFromSet(rows, kNamedX, kNamedRow, 1, false, coefficients, enabled), median);
    EXPECT_EQ(predictFromSet(rows, kNamedX, kNamedRow, 1, true, coefficients, enabled), directional);
    enabled[0] = 1;  // another class's flag changes nothing
    EXPECT_EQ(predictFromSet(rows, kNamedX, kNamedRow, 1, true, coefficients, enabled), directional);
    enabled[1] = 1;
    EXPECT_EQ(predictFromSet(rows, kNamedX, kNamedRow, 1, true, coefficients, enabled), 30);
    // With analyse 0 the flags are never consulted.
    EXPECT_EQ(predictFromSet(rows, kNamedX, kNamedRow, 1, false, coefficients, enabled), median);
}

}  // namespace
}  // namespace plux
