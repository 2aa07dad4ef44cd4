// The pixel predictor on crafted neighbourhoods: the blends of planes 0 and 2,
// the activity levels, the bias context and correction, the clamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

#include "image/codec_rings.h"
#include "image/context_row_terms.h"
#include "image/pixel_predictor.h"
#include "image/pixel_row_paths.h"
#include "image/plane_coder.h"

namespace plux {
namespace {

using pixel_detail::activityLevel;
using pixel_detail::blendPlane0;
using pixel_detail::blendPlane2;

TEST(PlaneBlend, Plane0WorkedNumbers) {
    struct Case {
        const char* name;
        int a, b;
        std::int32_t levelA, levelB;
        int expected;
    };
    const Case cases[] = {
        // The first call: A = B = 3, den = 9, (3a + 6b + 4) / 9.
        {"first call", 100, 90, 3, 3, (3 * 100 + 6 * 90 + 4) / 9},
        {"first call, negative b", 10, -40, 3, 3, (3 * 10 + 6 * -40 + 4) / 9},
        // Exact sub-predictions drive both levels to 0: the plain average.
        {"zero denominator", 7, 10, 0, 0, 8},
        {"zero denominator truncates toward zero", -7, 0, 0, 0, -3},
        {"own prediction alone when B is 0", 50, 200, 5, 0, 200},
        // den = 1 + 2^31 wraps to -2147483647 and the numerator
        // 1 + 2^31 + den / 2 wraps to 1073741826: the quotient is 0, not 1.
        {"32-bit wrap", 1, 1, 0x40000000, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(blendPlane0(c.a, c.b, c.levelA, c.levelB), c.expected) << c.name;
}

TEST(PlaneBlend, Plane2WorkedNumbers) {
    struct Case {
        const char* name;
        int a, b, c;
        std::int32_t levelA, levelB, levelC;
        int expected;
    };
    const Case cases[] = {
        // The first call: D = 18 + 18 + 27 = 63.
        {"first call", 90, 120, 100, 3, 3, 3, (18 * 90 + 18 * 120 + 27 * 100 + 31) / 63},
        // C = 0: only the own prediction keeps a weight.
        {"own prediction alone", 10, 250, 77, 4, 6, 0, 77},
        {"small total falls back to the average", 10, 20, 31, 1, 1, 0, (10 + 20 + 31 + 1) / 3},
        {"negative total falls back to the average", 10, 20, 31, -7, 3, 2, 20},
        {"average truncates toward zero", -10, -20, 0, 0, 0, 0, -9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blendPlane2(c.a, c.b, c.c, c.levelA, c.levelB, c.levelC), c.expected) << c.name;
}

// blendPlane0 as a plain 32-bit computation: the wrapped terms, the quotient
// of the wrapped numerator, INT_MIN / -1 wrapping to itself.
int blendPlane0In32Bits(int a, int b, std::int32_t levelA, std::int32_t levelB) {
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const std::uint32_t den = u(levelB) + 2u * u(levelA);
    if (den == 0) return (a + b) / 2;
    const std::uint32_t numerator = u(levelB) * u(a) + 2u * u(levelA) * u(b) + u(static_cast<std::int32_t>(den) / 2);
    const auto n = static_cast<std::int32_t>(numerator);
    const auto d = static_cast<std::int32_t>(den);
    if (d == -1) return n == std::numeric_limits<std::int32_t>::min() ? n : -n;
    return n / d;
}

// The blend of plane 0 agrees with the 32-bit computation for levels at the
// ends of int32 and around 0, for denominators of -1, 0 and +-1 (levels
// chosen to wrap to them), and for random levels and predictions.
// Predictions stay within -2^30 .. 2^30 - 1, where the plain average's sum
// fits.
TEST(PlaneBlend, Plane0MatchesThe32BitComputation) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t levels[] = {kMin,  kMin + 1, -0x40000000, -(1 << 20), -3,         -2,  -1,  0,
                                   1,     2,        3,           1 << 20,    0x3fffffff, 0x40000000, kMax};
    const int predictions[] = {-(1 << 30), -65536, -256, -1, 0, 1, 255, 65535, (1 << 30) - 1};
    const auto wrapped = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    for (const std::int32_t levelA : levels) {
        // Besides every listed B: the B that makes den -1, 0 and 1.
        std::int32_t levelsB[std::size(levels) + 3];
        std::copy(std::begin(levels), std::end(levels), levelsB);
        const std::uint32_t twiceA = 2u * static_cast<std::uint32_t>(levelA);
        levelsB[std::size(levels)] = wrapped(0u - 1u - twiceA);
        levelsB[std::size(levels) + 1] = wrapped(0u - twiceA);
        levelsB[std::size(levels) + 2] = wrapped(1u - twiceA);
        for (const std::int32_t levelB : levelsB)
            for (const int a : predictions)
                for (const int b : predictions)
                    ASSERT_EQ(blendPlane0(a, b, levelA, levelB), blendPlane0In32Bits(a, b, levelA, levelB))
                        << a << " " << b << " " << levelA << " " << levelB;
    }
    std::mt19937 random(77);
    std::uniform_int_distribution<std::int32_t> anyLevel(kMin, kMax);
    std::uniform_int_distribution<int> prediction(-(1 << 30), (1 << 30) - 1);
    for (int k = 0; k < 200000; ++k) {
        const std::int32_t levelA = anyLevel(random);
        // Every fourth B makes den -1.
        const std::int32_t levelB =
            k % 4 == 0 ? wrapped(0u - 1u - 2u * static_cast<std::uint32_t>(levelA)) : anyLevel(random);
        const int a = prediction(random), b = prediction(random);
        ASSERT_EQ(blendPlane0(a, b, levelA, levelB), blendPlane0In32Bits(a, b, levelA, levelB))
            << a << " " << b << " " << levelA << " " << levelB;
    }
}

// blendPlane2 as the weights' plain sum: 2BC, 2CA, 3AB and their total, the
// numerator wrapped modulo 2^64.
int blendPlane2AsWeightedSum(int a, int b, int c, std::int32_t levelA, std::int32_t levelB, std::int32_t levelC) {
    const std::int64_t wa = 2 * static_cast<std::int64_t>(levelB) * levelC;
    const std::int64_t wb = 2 * static_cast<std::int64_t>(levelC) * levelA;
    const std::int64_t wc = 3 * static_cast<std::int64_t>(levelA) * levelB;
    const std::int64_t total = wa + wb + wc;
    if (total <= 5) return (a + b + c + 1) / 3;
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    const std::uint64_t numerator = u(wa) * u(a) + u(wb) * u(b) + u(wc) * u(c) + u(total / 2);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(numerator) / total));
}

// The blend of plane 2 agrees with the weights' plain sum over the levels'
// whole reachable range (+-2^20), at its ends and around 0, where totals on
// both sides of 5 occur, and for random levels; predictions within +-2^29
// (the average's sum fits), whose products with the weights pass 2^63.
TEST(PlaneBlend, Plane2MatchesTheWeightedSum) {
    const std::int32_t levels[] = {-(1 << 20), -(1 << 20) + 1, -3, -2, -1, 0, 1, 2, 3, (1 << 20) - 1, 1 << 20};
    const int predictions[] = {-(1 << 29), -1, 0, 1, 255, (1 << 29) - 1};
    for (const std::int32_t levelA : levels)
        for (const std::int32_t levelB : levels)
            for (const std::int32_t levelC : levels)
                for (const int a : predictions)
                    for (const int b : predictions)
                        for (const int c : predictions)
                            ASSERT_EQ(blendPlane2(a, b, c, levelA, levelB, levelC),
                                      blendPlane2AsWeightedSum(a, b, c, levelA, levelB, levelC))
                                << a << " " << b << " " << c << " " << levelA << " " << levelB << " " << levelC;
    std::mt19937 random(78);
    std::uniform_int_distribution<std::int32_t> level(-(1 << 20), 1 << 20);
    std::uniform_int_distribution<std::int32_t> smallLevel(-4, 6);
    std::uniform_int_distribution<int> prediction(-(1 << 29), (1 << 29) - 1);
    for (int k = 0; k < 200000; ++k) {
        // Every other sample with small levels, whose totals lie around 5.
        const auto pick = [&] { return k % 2 ? level(random) : smallLevel(random); };
        const std::int32_t levelA = pick(), levelB = pick(), levelC = pick();
        const int a = prediction(random), b = prediction(random), c = prediction(random);
        ASSERT_EQ(blendPlane2(a, b, c, levelA, levelB, levelC),
                  blendPlane2AsWeightedSum(a, b, c, levelA, levelB, levelC))
            << a << " " << b << " " << c << " " << levelA << " " << levelB << " " << levelC;
    }
}

TEST(PixelContext, ActivityLevelBoundaries) {
    const int bounds[][2] = {{0, 0},  {4, 0},  {5, 1},  {14, 1}, {15, 2},  {24, 2},  {25, 3}, {41, 3},
                             {42, 4}, {59, 4}, {60, 5}, {84, 5}, {85, 6},  {139, 6}, {140, 7}, {5000, 7}};
    for (const auto& b : bounds) EXPECT_EQ(activityLevel(b[0]), b[1]) << b[0];
}

// The clamp of the final prediction: on both sides of each end of the range,
// at the extremes of int, and at random ints against the plain two-sided one.
TEST(PixelContext, ClampKeepsTheSampleRange) {
    const auto plain = [](int p) { return p < 0 ? 0 : (p > 255 ? 255 : p); };
    const int cases[] = {std::numeric_limits<int>::min(), -32768, -256, -1, 0, 1, 127, 254, 255, 256, 32767,
                         std::numeric_limits<int>::max()};
    for (const int p : cases) EXPECT_EQ(clampSample(p), plain(p)) << p;
    std::uint32_t seed = 3;
    for (int k = 0; k < 10000; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Every other value near the range, where the fast path ends.
        const int p = k % 2 ? static_cast<int>(seed) : static_cast<int>(seed % 1024) - 384;
        ASSERT_EQ(clampSample(p), plain(p)) << p;
    }
}

// The per-plane model-class tables agree with the level plus 8 per plane, on
// both sides of every bound and of the table's end, up to the largest int.
TEST(PixelContext, PlaneModelClassesAreTheLevelsPerPlane) {
    const int activities[] = {0, 4, 5, 14, 15, 24, 25, 41, 42, 59, 60, 84, 85, 138, 139, 140, 141, 5000, 524280,
                              std::numeric_limits<int>::max()};
    for (const int a : activities) {
        EXPECT_EQ(pixel_detail::planeModelClass<0>(a), activityLevel(a)) << a;
        EXPECT_EQ(pixel_detail::planeModelClass<1>(a), activityLevel(a) + 8) << a;
        EXPECT_EQ(pixel_detail::planeModelClass<2>(a), activityLevel(a) + 16) << a;
    }
}

// The row loop's context from prepared terms (correctPredictionAbove) and the
// plain one (correctPredictionWith) agree on the model class, the bias cell
// and the corrected prediction, for any 16-bit cells and predictions on both
// sides of every compared value and at the ends of int.
template <int kPlane>
void expectPreparedContextLikeThePlainOne(CodecRings& rings, int width, int r, std::uint32_t& seed) {
    const PlaneRows rows = rings.rowsFor(kPlane, r);
    ContextRowTerms terms;
    prepareContextRowTerms(terms, rows, kPlane, 1, width - 1);
    PredictorState plain, prepared;
    plain.allocate();
    prepared.allocate();
    for (BiasCell& cell : plain.bias) {
        seed = seed * 1664525u + 1013904223u;
        cell.count = static_cast<std::int32_t>(seed % 9);  // with and without a correction
        cell.sum = static_cast<std::int32_t>(seed >> 16) - 32768;
    }
    prepared.bias = plain.bias;
    for (int x = 1; x < width; ++x) {
        const std::int16_t* s0 = rows.samples.row0;
        const std::int16_t* s1 = rows.samples.row1;
        const std::int16_t* s2 = rows.samples.row2;
        const int compared[] = {s0[x - 1], s0[x - 2], s1[x],          s1[x - 1],
                                s1[x + 1], s2[x],     2 * s0[x - 1] - s0[x - 2], 2 * s1[x] - s2[x]};
        std::int64_t predictions[3 * 8 + 2] = {std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()};
        for (int k = 0; k < 8; ++k)
            for (int d = -1; d <= 1; ++d) predictions[2 + 3 * k + d + 1] = std::int64_t{compared[k]} + d;
        const int i = x - 1;
        for (const std::int64_t p64 : predictions) {
            const int p = static_cast<int>(p64);
            const int above = pixel_detail::activityAbove(rows.samples, rows.errors[1], x);
            const int expected = correctPredictionWith<kPlane>(plain, plain.biasTables(), rows, x, p, above);
            BiasCell* cell = nullptr;
            const int actual = correctPredictionAbove<kPlane>(prepared, prepared.biasTables(), rows, x, p,
                                                              terms.activity[i], terms.compareLow[i],
                                                              terms.compareHigh[i], cell);
            ASSERT_EQ(actual, expected) << "plane " << kPlane << " x " << x << " p " << p;
            ASSERT_EQ(prepared.modelClass, plain.modelClass) << "plane " << kPlane << " x " << x << " p " << p;
            ASSERT_EQ(cell - prepared.bias.data(), plain.biasContext) << "plane " << kPlane << " x " << x << " p " << p;
        }
    }
}

TEST(PixelContext, PreparedContextAgreesWithThePlainOne) {
    constexpr int kChunkWidth = 40;
    std::uint32_t seed = 11;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        const std::int16_t extremes[] = {-32768, 32767, -32767, 0, 1, 255};
        const int kind = static_cast<int>((seed >> 8) % 4);
        if (kind == 0) return extremes[(seed >> 12) % 6];
        if (kind == 1) return static_cast<std::int16_t>((seed >> 12) % 256);
        return static_cast<std::int16_t>(seed >> 16);
    };
    CodecRings rings;
    rings.allocate(kChunkWidth);
    const int r = 6;
    for (int p = 0; p < kPlaneCount; ++p)
        for (int k = 0; k < 4; ++k)
            for (int x = -RowRing::kMargin; x < kChunkWidth + RowRing::kMargin; ++x) {
                rings.sampleRows[p].row(r - k)[x] = next();
                rings.errorRows[p].row(r - k)[x] = next();
            }
    expectPreparedContextLikeThePlainOne<0>(rings, kChunkWidth, r, seed);
    expectPreparedContextLikeThePlainOne<1>(rings, kChunkWidth, r, seed);
    expectPreparedContextLikeThePlainOne<2>(rings, kChunkWidth, r, seed);
}

// The row loop folds each stored square into the sums of the next two
// columns, the last two columns' into two spare entries past the chunk.
// Whatever those held before (an earlier chunk's adds, or the memory's old
// bytes, here the largest int), a chunk's preparation clears them, so that
// they hold the chunk's own squares: folding them never overflows.
TEST(PixelContext, SpareSquareEntriesHoldOnlyTheChunksSquares) {
    constexpr int kChunkWidth = 40;
    constexpr int count = kChunkWidth - 1;
    constexpr std::int16_t kSquare = 32767;
    CodecRings rings;
    rings.allocate(kChunkWidth);
    const struct {
        int plane, firstSub, subCount;
    } planes[] = {{0, 0, 2}, {2, 2, 3}};
    for (const auto& p : planes) {
        ContextRowTerms terms;
        for (int j = p.firstSub; j < p.firstSub + p.subCount; ++j)
            terms.squares[j][count] = terms.squares[j][count + 1] = std::numeric_limits<std::int32_t>::max();
        prepareContextRowTerms(terms, rings.rowsFor(p.plane, 6), p.plane, 1, count);
        for (int j = p.firstSub; j < p.firstSub + p.subCount; ++j) {
            for (int i = 0; i < count; ++i) foldSquare(terms, j, i, kSquare);
            EXPECT_EQ(terms.squares[j][count], 2 * kSquare) << "plane " << p.plane << " sub " << j;
            EXPECT_EQ(terms.squares[j][count + 1], kSquare) << "plane " << p.plane << " sub " << j;
        }
    }
}

TEST(PixelContext, SquaredErrorsKeepTheirLow16Bits) {
    const int cases[][3] = {{200, 0, -25536}, {182, 0, -32412}, {0, 181, 32761}, {10, 13, 9}, {5, 5, 0}};
    for (const auto& c : cases) EXPECT_EQ(storedSquare(c[0], c[1]), c[2]) << c[0] << " - " << c[1];
}

// A small codec state whose rings the tests fill by hand.
class PixelPredictorTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 8;

    void SetUp() override {
        rings.allocate(kWidth);
        state.allocate();
    }
    void fillPlane(int plane, int firstRow, int lastRow, int value) {
        for (int r = firstRow; r <= lastRow; ++r)
            for (int x = 0; x < kWidth; ++x) rings.sampleRows[plane].row(r)[x] = static_cast<std::int16_t>(value);
    }
    template <int kPlane>
    int predict(int x, int r) {
        return predictPixel<kPlane>(state, rings.rowsFor(kPlane, r), tables, x, r);
    }

    CodecRings rings;
    PredictorState state;
    std::int32_t coefficients[kSetCount][kClassCount][kTapCount] = {};
    std::int32_t classEnabled[kSetCount][kClassCount] = {};
    SetTables tables{false, coefficients, classEnabled};
};

// A flat neighbourhood of 100 predicts 100 with activity 0; every neighbour
// equals the prediction, so all eight comparison bits are set.
constexpr int kFlatPlane1Context = 8 + 32 + 64 + 128 + 256 + 512 + 1024 + 2048 + 4096;

TEST_F(PixelPredictorTest, FlatPlane1SetsEveryComparisonBit) {
    fillPlane(1, 0, 3, 100);
    EXPECT_EQ(predict<1>(3, 3), 100);
    EXPECT_EQ(state.modelClass, 8);
    EXPECT_EQ(state.biasContext, kFlatPlane1Context);
}

TEST_F(PixelPredictorTest, BiasCorrectionAndClamp) {
    struct Case {
        const char* name;
        std::int32_t sum, count;
        int expected;
    };
    const Case cases[] = {
        {"three residuals give no correction", -300, 3, 100},
        {"four do, truncating toward zero", -5, 4, 99},
        {"positive correction", 41, 4, 110},
        {"clamped at 255", 800, 4, 255},
        {"clamped at 0", -480, 4, 0},
    };
    fillPlane(1, 0, 3, 100);
    for (const Case& c : cases) {
        state.bias[kFlatPlane1Context].sum = c.sum;
        state.bias[kFlatPlane1Context].count = c.count;
        EXPECT_EQ(predict<1>(3, 3), c.expected) << c.name;
    }
}

TEST_F(PixelPredictorTest, ActivityAndComparisonsOfACraftedNeighbourhood) {
    // Row 2 (N row) rises to the right, row 3 holds W = 60, WW = 40.
    fillPlane(1, 0, 1, 50);
    for (int x = 0; x < kWidth; ++x) rings.sampleRows[1].row(2)[x] = static_cast<std::int16_t>(50 + 10 * x);
    rings.sampleRows[1].row(3)[1] = 40;
    rings.sampleRows[1].row(3)[2] = 60;
    rings.errorRows[1].row(3)[2] = -3;  // E(r, x-1)
    rings.errorRows[1].row(2)[3] = 4;   // E(r-1, x)
    const int p = predict<1>(3, 3);
    // W 60, WW 40, N 80, NW 70, NE 90, NN 50, NNE 50:
    // |60-70| + |80-50| + |90-50| + |60-40| + |80-70| + |90-80| + 3 + 4 = 127.
    EXPECT_EQ(state.modelClass, 8 + 6);
    const int bits = (60 >= p ? 32 : 0) + (40 >= p ? 64 : 0) + (90 >= p ? 128 : 0) + (80 >= p ? 256 : 0) +
                     (70 >= p ? 512 : 0) + (50 >= p ? 1024 : 0) + (110 >= p ? 2048 : 0) + (80 >= p ? 4096 : 0);
    EXPECT_EQ(state.biasContext, 14 + bits);
}

TEST_F(PixelPredictorTest, Plane0FirstCallBlendsWithLevelsOfThree) {
    fillPlane(1, 0, 3, 90);
    fillPlane(0, 0, 3, 100);
    // Difference 0 stays 0: the cross-plane prediction is plane 1's sample.
    const int p = predict<0>(3, 3);
    EXPECT_EQ(state.subPrediction[0], 100);
    EXPECT_EQ(state.subPrediction[1], 90);
    EXPECT_EQ(p, (3 * 100 + 6 * 90 + 4) / 9);
    EXPECT_EQ(state.subErrorLevel[0], 0);  // 3 / 4
    EXPECT_EQ(state.subErrorLevel[1], 0);
    EXPECT_EQ(state.modelClass, 0);
}

TEST_F(PixelPredictorTest, Plane0ErrorSumReadsEightCells) {
    fillPlane(1, 0, 3, 90);
    fillPlane(0, 0, 3, 100);
    // W, NW, N, NE, NN, WW, NNW, NWW of (3, 3) hold 1, 2, 4, ... 128; the
    // cells beside them must not count.
    const int cells[8][2] = {{3, 2}, {2, 2}, {2, 3}, {2, 4}, {1, 3}, {3, 1}, {1, 2}, {2, 1}};
    for (int i = 0; i < 8; ++i)
        rings.squaredErrorRows[0].row(cells[i][0])[cells[i][1]] = static_cast<std::int16_t>(1 << i);
    rings.squaredErrorRows[0].row(3)[3] = 1000;
    rings.squaredErrorRows[0].row(1)[4] = 1000;
    rings.squaredErrorRows[0].row(3)[4] = 1000;
    predict<0>(3, 3);
    EXPECT_EQ(state.subErrorLevel[0], (3 + 255) / 4);
}

TEST_F(PixelPredictorTest, Plane2FirstCallWeighs18And18And27) {
    fillPlane(1, 0, 3, 90);
    fillPlane(0, 0, 3, 120);
    fillPlane(2, 0, 3, 100);
    // Differences stay 0, so the cross-plane predictions are the samples of
    // planes 0 and 1 at the same place.
    const int p = predict<2>(3, 3);
    EXPECT_EQ(state.subPrediction[2], 120);
    EXPECT_EQ(state.subPrediction[3], 90);
    EXPECT_EQ(state.subPrediction[4], 100);
    EXPECT_EQ(p, (18 * 120 + 18 * 90 + 27 * 100 + 31) / 63);
    EXPECT_EQ(state.modelClass, 16);
}

// The row loops' carriers of the error levels step them exactly as the
// state's array does: over runs of samples whose eight-cell sums reach both
// ends of their range (eight int16 cells), from carried levels of either sign.
template <class Levels, int kFirst, int kCount>
void expectLevelsStepLikeTheArray(std::mt19937& random) {
    std::uniform_int_distribution<int> cell(std::numeric_limits<std::int16_t>::min(),
                                            std::numeric_limits<std::int16_t>::max());
    std::uniform_int_distribution<int> pick(0, 3);
    for (int run = 0; run < 200; ++run) {
        std::int32_t reference[kSubPredictionCount];
        // Carried levels at the ends of their reachable range (+-2^18, the
        // largest sum's), and random ones up to twice that.
        for (int j = 0; j < kSubPredictionCount; ++j) {
            const int kind = pick(random);
            reference[j] = kind == 0 ? -(1 << 18) : kind == 1 ? 1 << 18 : cell(random) * 16;
        }
        Levels levels;
        levels.template load<kFirst, kCount>(reference);
        for (int sample = 0; sample < 50; ++sample) {
            std::int32_t sums[kSubPredictionCount] = {};
            for (int j = 0; j < kSubPredictionCount; ++j) {
                // Extreme sums, small ones around 0 and random ones.
                const int kind = pick(random);
                sums[j] = kind == 0 ? 8 * -32768 : kind == 1 ? 8 * 32767 : kind == 2 ? pick(random) - 2 : 0;
                if (kind == 3)
                    for (int c = 0; c < 8; ++c) sums[j] += cell(random);
            }
            const auto errorSumOf = [&](int j) { return sums[j]; };
            std::int32_t expected[kCount], actual[kCount];
            stepErrorLevels<kFirst, kCount>(reference, errorSumOf, expected);
            stepErrorLevels<kFirst, kCount>(levels, errorSumOf, actual);
            for (int k = 0; k < kCount; ++k) ASSERT_EQ(actual[k], expected[k]) << run << " " << sample << " " << k;
        }
        std::int32_t stored[kSubPredictionCount] = {};
        levels.template store<kFirst, kCount>(stored);
        for (int k = 0; k < kCount; ++k) ASSERT_EQ(stored[kFirst + k], reference[kFirst + k]) << run << " " << k;
    }
}

TEST(PlaneBlend, RowLevelCarriersStepLikeTheStateArray) {
    std::mt19937 random(2024);
    expectLevelsStepLikeTheArray<RowErrorLevelCopy, 0, 2>(random);
    expectLevelsStepLikeTheArray<RowErrorLevelCopy, 2, 3>(random);
#if PLUX_SSE2
    expectLevelsStepLikeTheArray<RowErrorLevelLanes, 0, 2>(random);
    expectLevelsStepLikeTheArray<RowErrorLevelLanes, 2, 3>(random);
#endif
}

TEST(BiasStatistics, HalvedWhenTheCountPasses40000) {
    PredictorState state;
    state.allocate();
    state.biasContext = 77;
    state.bias[77].count = 40000;
    state.bias[77].sum = -40000;
    state.countResidual(-1);  // count 40001, sum -40001
    EXPECT_EQ(state.bias[77].count, 20000);
    EXPECT_EQ(state.bias[77].sum, -20001);  // the shift rounds toward minus infinity
    state.countResidual(5);
    EXPECT_EQ(state.bias[77].count, 20001);
    EXPECT_EQ(state.bias[77].sum, -19996);
}

}  // namespace
}  // namespace plux
