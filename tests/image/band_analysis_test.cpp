// Band analysis: the fit of one set over a band, the linear solver and the
// integer form of the weights.
#include "image/enc_band_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace plux {
namespace {

constexpr std::int32_t kUntouched = 777;

RowRing makeRing(int width, int rowCount, std::int16_t initial,
                 const std::function<int(int x, int r)>& value) {
    RowRing ring;
    ring.allocate(width, 1024, initial);
    for (int r = 0; r < rowCount; ++r)
        for (int x = 0; x < width; ++x) ring.row(r)[x] = static_cast<std::int16_t>(value(x, r));
    return ring;
}

struct SetResult {
    SetCoefficients coefficients;
    SetClassFlags enabled;
    SetResult() {
        for (auto& cls : coefficients)
            for (auto& c : cls) c = kUntouched;
        for (auto& e : enabled) e = -1;
    }
    int enabledCount() const {
        int n = 0;
        for (int e : enabled) n += e;
        return n;
    }
    bool untouched(int k) const {
        for (int c : coefficients[k])
            if (c != kUntouched) return false;
        return true;
    }
};

// Values 128 or 129 at random: every gradient sum stays below 29, so every
// sample lands in class 0, and the normal matrix is regular.
std::function<int(int, int)> quietNoise(unsigned seed) {
    auto values = std::make_shared<std::vector<int>>();
    std::mt19937 generator(seed);
    for (int i = 0; i < 1024 * 128; ++i) values->push_back(128 + static_cast<int>(generator() & 1));
    return [values](int x, int r) { return (*values)[(r * 1024 + x) % values->size()]; };
}

// ---------------------------------------------------------------------------

TEST(BandAnalysisSampleCount, ClassNeedsMoreThanTwoHundredSamples) {
    struct Case {
        int columnCount, rowCount;
        int expectedEnabled;
    };
    // 20 x 10 = 200 samples, 67 x 3 = 201 samples, all in class 0.
    for (const Case& c : {Case{20, 10, 0}, Case{67, 3, 1}}) {
        RowRing ring = makeRing(100, 12, 128, quietNoise(7));
        SetResult result;
        analyseSet(ring, {1, 0, c.columnCount, c.rowCount}, result.coefficients, result.enabled);
        EXPECT_EQ(result.enabled[0], c.expectedEnabled) << c.columnCount * c.rowCount << " samples";
        EXPECT_EQ(result.untouched(0), c.expectedEnabled == 0);
        EXPECT_EQ(result.enabledCount(), c.expectedEnabled);
        for (int k = 1; k < kClassCount; ++k) EXPECT_TRUE(result.untouched(k));
    }
}

TEST(BandAnalysisDisabled, FlatAndEmptyBandsDisableEveryClass) {
    struct Case {
        const char* what;
        std::int16_t initial;
        int value;
        int columnCount;
    };
    const Case cases[] = {
        // Equal taps: rank 1, an exact zero pivot.
        {"mid-grey samples", 128, 128, 99},
        // Grey 24-bit images give all-zero differences: an all-zero matrix.
        {"zero differences", 0, 0, 99},
        // An image one pixel wide has no column 1..width-1.
        {"one pixel wide", 128, 77, 0},
    };
    for (const Case& c : cases) {
        RowRing ring = makeRing(100, 50, c.initial, [&](int, int) { return c.value; });
        SetResult result;
        analyseSet(ring, {1, 0, c.columnCount, 50}, result.coefficients, result.enabled);
        EXPECT_EQ(result.enabledCount(), 0) << c.what;
        for (int k = 0; k < kClassCount; ++k) {
            EXPECT_EQ(result.enabled[k], 0) << c.what;
            EXPECT_TRUE(result.untouched(k)) << c.what;
        }
    }
}

TEST(BandAnalysisFit, RecoversTheAverageOfWestAndNorth) {
    // X = (W + N) / 2 plus noise of +-3: the fit puts about half a unit on W
    // and on N and little elsewhere.
    const int width = 200, rows = 100;
    std::vector<int> image(width * rows);
    std::mt19937 generator(3);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x) {
            const int west = x > 0 ? image[r * width + x - 1] : 128;
            const int north = r > 0 ? image[(r - 1) * width + x] : 128;
            const int noise = static_cast<int>(generator() % 7) - 3;
            image[r * width + x] = (west + north) / 2 + noise;
        }
    RowRing ring = makeRing(width, rows, 128, [&](int x, int r) { return image[r * width + x]; });
    SetResult result;
    analyseSet(ring, {1, 0, width - 1, rows}, result.coefficients, result.enabled);
    ASSERT_GT(result.enabledCount(), 0);
    for (int k = 0; k < kClassCount; ++k) {
        if (!result.enabled[k]) continue;
        const auto& c = result.coefficients[k];
        EXPECT_NEAR(c[0], 512, 160) << "W of class " << k;
        EXPECT_NEAR(c[6], 512, 160) << "N of class " << k;
        int sum = 0;
        for (int t = 0; t < kTapCount; ++t) sum += c[t];
        EXPECT_NEAR(sum, 1024, 60) << "class " << k;
    }
}

TEST(BandAnalysisFit, PinnedCoefficientsOfANoiseBand) {
    // Pins the encoder's choice for one input: any change in the order of
    // the floating-point operations shows up here (and would change files).
    const int width = 64, rows = 64;
    std::mt19937 generator(12345);
    std::vector<int> image(width * rows);
    for (int i = 0; i < width * rows; ++i) image[i] = static_cast<int>(generator() % 256);
    RowRing ring = makeRing(width, rows, 128, [&](int x, int r) { return image[r * width + x]; });
    SetResult result;
    analyseSet(ring, {1, 0, width - 1, rows}, result.coefficients, result.enabled);
    std::uint64_t digest = 1469598103934665603ull;
    for (int k = 0; k < kClassCount; ++k) {
        digest = (digest ^ static_cast<std::uint32_t>(result.enabled[k])) * 1099511628211ull;
        for (int t = 0; t < kTapCount; ++t)
            digest = (digest ^ static_cast<std::uint32_t>(result.coefficients[k][t])) * 1099511628211ull;
    }
    EXPECT_EQ(digest, 813131486975421734ull);
    EXPECT_GT(result.enabledCount(), 0);
}

// ---------------------------------------------------------------------------

TEST(BandAnalysisQuantise, RoundingAndSaturation) {
    struct Case {
        double c;
        std::int32_t expected;
    };
    const Case cases[] = {
        {999.9, 1023898},  // floor(1023897.6 + 0.5)
        {-999.9, -1023898},
        {1000.0, 10240000},
        {-1000.0, -10240000},
        {1e300, 10240000},
        {-std::numeric_limits<double>::infinity(), -10240000},
        {std::numeric_limits<double>::quiet_NaN(), 10240000},
        {0.5 / 1024, 1},  // an exact half goes up
        {-0.5 / 1024, 0},
        {1.0, 1024},
        {-0.75, -768},
    };
    for (const Case& c : cases) EXPECT_EQ(quantiseCoefficient(c.c), c.expected) << c.c;
}

// ---------------------------------------------------------------------------

TEST(BandAnalysisSolver, SolvesWithPivoting) {
    // The first column's diagonal is zero, so a row exchange is needed.
    //   0x + 2y + 1z = 7        x = 1
    //   1x + 1y + 1z = 6        y = 2
    //   2x + 0y + 3z = 11       z = 3
    NormalRow a[3] = {{0, 2, 1, 7}, {1, 1, 1, 6}, {2, 0, 3, 11}};
    double x[3] = {};
    ASSERT_EQ(solveLinearSystem(a, x, 3), 1);
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
    EXPECT_DOUBLE_EQ(x[2], 3.0);
    // Row 2 (largest first-column magnitude) became the pivot row.
    EXPECT_EQ(a[0][0], 2.0);
    EXPECT_EQ(a[0][3], 11.0);
}

TEST(BandAnalysisSolver, FirstOfEqualCandidatesIsThePivot) {
    NormalRow a[2] = {{-2, 1, 1}, {2, 3, 7}};
    double x[2] = {};
    ASSERT_EQ(solveLinearSystem(a, x, 2), 1);
    EXPECT_EQ(a[0][0], -2.0);  // no exchange for an equal magnitude
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
}

TEST(BandAnalysisSolver, ExactZeroPivotIsSingular) {
    NormalRow dependent[2] = {{1, 2, 3}, {2, 4, 6}};
    NormalRow zeroColumn[2] = {{0, 1, 1}, {0, 2, 2}};
    double x[2] = {};
    EXPECT_EQ(solveLinearSystem(dependent, x, 2), 0);
    EXPECT_EQ(solveLinearSystem(zeroColumn, x, 2), 0);
}

TEST(BandAnalysisSolver, TinyPivotIsNotSingular) {
    NormalRow a[2] = {{1, 1, 2}, {1, 1 + 1e-12, 2 + 1e-3}};
    double x[2] = {};
    ASSERT_EQ(solveLinearSystem(a, x, 2), 1);
    EXPECT_GT(std::fabs(x[1]), 1e6);
    EXPECT_EQ(quantiseCoefficient(x[1]), kSaturatedCoefficient);
}

TEST(BandAnalysisSolver, TwelveUnknowns) {
    NormalRow a[kTapCount] = {};
    double expected[kTapCount];
    for (int i = 0; i < kTapCount; ++i) expected[i] = i - 5.5;
    // A diagonally dominant system with a known solution.
    for (int i = 0; i < kTapCount; ++i) {
        for (int j = 0; j < kTapCount; ++j) a[i][j] = i == j ? 20.0 : (i + 2 * j) % 5;
        double rhs = 0;
        for (int j = 0; j < kTapCount; ++j) rhs += a[i][j] * expected[j];
        a[i][kTapCount] = rhs;
    }
    double x[kTapCount] = {};
    ASSERT_EQ(solveLinearSystem(a, x, kTapCount), 1);
    for (int i = 0; i < kTapCount; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12) << i;
}

}  // namespace
}  // namespace plux
