// The chunked set predictions agree with the plain ones at every position:
// random rings of small values (the usual samples and differences) and of any
// 16-bit value, every set, both modes, chunks cut at odd places.
#include "image/set_row_terms.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>

#include "image/row_ring.h"

namespace plux {
namespace {

constexpr int kWidth = 300;  // more than one chunk
constexpr int kRows = 7;

RowRing randomRing(std::mt19937& random, int low, int high, std::int16_t margin) {
    RowRing ring;
    ring.allocate(kWidth, 8, margin);
    std::uniform_int_distribution<int> value(low, high);
    // Row 0 is the row predicted; rows -3 .. -1 sit above it.
    for (int r = -3; r < kRows; ++r)
        for (int x = 0; x < kWidth; ++x) ring.row(r)[x] = static_cast<std::int16_t>(value(random));
    return ring;
}

void randomTables(std::mt19937& random, SetCoefficients& coefficients, SetClassFlags& classEnabled) {
    std::uniform_int_distribution<int> weight(-3000, 3000);
    for (int k = 0; k < kClassCount; ++k) {
        classEnabled[k] = static_cast<int>(random() % 2);
        for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = weight(random);
    }
}

// Every position of rows 1 .. `lastRow` of `ring` for `set`, in both modes.
void expectRingGivesPlainPredictions(const RowRing& ring, int set, int lastRow, std::mt19937& random) {
    SetCoefficients coefficients;
    SetClassFlags classEnabled;
    randomTables(random, coefficients, classEnabled);
    auto terms = std::make_unique<SetRowTerms>();
    const bool differenceSet = set >= 3;
    for (int analyse = 0; analyse < 2; ++analyse) {
        for (int r = 1; r <= lastRow; ++r) {
            const RingRows rows = ring.window(r);
            // Chunks of 1, then the rest split at the chunk size.
            for (int first = 1; first < kWidth;) {
                const int count = first == 1 ? 1 : std::min(kTermChunk, kWidth - first);
                prepareSetRowTerms(*terms, rows, r, first, count, differenceSet, analyse != 0);
                for (int x = first; x < first + count; ++x) {
                    const int plain = predictFromSet(rows, x, r, set, analyse != 0, coefficients, classEnabled);
                    const int chunked =
                        differenceSet
                            ? predictFromTerms<true>(rows, *terms, x, analyse != 0, coefficients, classEnabled)
                            : predictFromTerms<false>(rows, *terms, x, analyse != 0, coefficients, classEnabled);
                    ASSERT_EQ(chunked, plain) << "set " << set << " analyse " << analyse << " x " << x << " r " << r;
                }
                first += count;
            }
        }
    }
}

void expectSameAsPlainPredictions(std::mt19937& random, int low, int high) {
    for (int set = 0; set < kSetCount; ++set) {
        const RowRing ring = randomRing(random, low, high, set >= 3 ? 0 : 128);
        expectRingGivesPlainPredictions(ring, set, kRows - 1, random);
    }
}

TEST(SetRowTerms, SelectBothIfLessTakesTheSecondPairOnlyBelow) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    struct Case {
        int x, y;
        bool takesSecond;
    };
    const Case cases[] = {{1, 2, true},       {2, 2, false},   {3, 2, false},    {-1, 0, true},
                          {kMin, kMax, true}, {kMax, kMin, false}, {kMin, kMin, false}, {-5, -7, false}};
    for (const Case& c : cases) {
        int a = 10, b = -20;
        set_row_detail::selectBothIfLess(c.x, c.y, a, kMax, b, kMin);
        EXPECT_EQ(a, c.takesSecond ? kMax : 10) << c.x << " < " << c.y;
        EXPECT_EQ(b, c.takesSecond ? kMin : -20) << c.x << " < " << c.y;
    }
}

TEST(SetRowTerms, SmallValuesGiveThePlainPredictions) {
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) expectSameAsPlainPredictions(random, 127, 130);  // flat areas
    for (int round = 0; round < 20; ++round) expectSameAsPlainPredictions(random, 100, 140);
    for (int round = 0; round < 20; ++round) expectSameAsPlainPredictions(random, -255, 255);
}

// Chunks whose cells all lie within +-2047 are summed in 16-bit lanes, any
// other chunk in 32-bit ones: both sides of that bound.
TEST(SetRowTerms, CellsAtTheNarrowLimitGiveThePlainPredictions) {
    std::mt19937 random(13);
    for (const int limit : {2047, 2048}) {
        for (int round = 0; round < 10; ++round) expectSameAsPlainPredictions(random, -limit, limit);
        for (int round = 0; round < 5; ++round) expectSameAsPlainPredictions(random, limit - 8, limit);
        for (int round = 0; round < 5; ++round) expectSameAsPlainPredictions(random, -limit, 8 - limit);
    }
}

// The bound is tested per chunk over every cell the terms read: one wide
// cell among narrow ones, at the ends of each chunk's window (margins
// included) and in each of the three rows above, must send that chunk to the
// 32-bit loops.
TEST(SetRowTerms, OneWideCellAtAChunkEdgeGivesThePlainPredictions) {
    std::mt19937 random(14);
    const int chunkEnds[] = {1, 2, 257, kWidth - 1};  // first and last columns of the chunks
    for (const int value : {2047, 2048, -2047, -2048, 32767, -32768}) {
        for (const int above : {1, 2, 3}) {
            for (const int end : chunkEnds) {
                for (int column = end - 2; column <= end + 2; ++column) {
                    const int set = static_cast<int>(random() % kSetCount);
                    RowRing ring = randomRing(random, -40, 40, set >= 3 ? 0 : 128);
                    ring.row(1 - above)[column] = static_cast<std::int16_t>(value);
                    expectRingGivesPlainPredictions(ring, set, 1, random);
                }
            }
        }
    }
}

// Every term of a chunk equals the plain 32-bit one, for chunks of whole
// vectors, a part of one or both, cells from one narrow bound to the other
// (the extremes among them), each kind of set and both modes.
TEST(SetRowTerms, NarrowChunksGiveThePlainTerms) {
    std::mt19937 random(15);
    const int counts[] = {16, 17, 31, 32, 47, 255, 256};
    std::uniform_int_distribution<int> pick(0, 3);
    RowRing ring;
    ring.allocate(kWidth, 8, 0);
    auto terms = std::make_unique<SetRowTerms>();
    auto plain = std::make_unique<SetRowTerms>();
    for (int round = 0; round < 4; ++round) {
        std::uniform_int_distribution<int> value(-2047, 2047);
        for (int r = -3; r < kRows; ++r)
            for (int x = -RowRing::kMargin; x < kWidth + RowRing::kMargin; ++x) {
                const int kind = pick(random);
                ring.row(r)[x] = static_cast<std::int16_t>(kind == 0 ? 2047 : (kind == 1 ? -2047 : value(random)));
            }
        for (const int count : counts) {
            const int first = 1 + static_cast<int>(random() % static_cast<unsigned>(kWidth - count));
            for (const int r : {1, 2, 3, 5}) {
                const RingRows rows = ring.window(r);
                for (int kind = 0; kind < 4; ++kind) {
                    const bool differenceSet = kind & 1, analyse = kind & 2;
                    prepareSetRowTerms(*terms, rows, r, first, count, differenceSet, analyse);
                    if (differenceSet) {
                        if (analyse)
                            set_row_detail::prepare<true, true>(*plain, rows, first, 0, count);
                        else
                            set_row_detail::prepare<true, false>(*plain, rows, first, 0, count);
                    } else {
                        if (analyse)
                            set_row_detail::prepare<false, true>(*plain, rows, first, 0, count);
                        else
                            set_row_detail::prepare<false, false>(*plain, rows, first, 0, count);
                    }
                    set_row_detail::ruleOutEdgeExtrapolation(*plain, r, first, count);
                    const auto expectSame = [&](const std::int32_t* a, const std::int32_t* b, const char* name) {
                        for (int i = 0; i < count; ++i)
                            ASSERT_EQ(a[i], b[i]) << name << " first " << first << " count " << count << " entry "
                                                  << i << " r " << r << " kind " << kind;
                    };
                    ASSERT_EQ(terms->firstColumn, first);
                    expectSame(terms->gradH, plain->gradH, "gradH");
                    expectSame(terms->gradV, plain->gradV, "gradV");
                    expectSame(terms->curvH, plain->curvH, "curvH");
                    expectSame(terms->curvV, plain->curvV, "curvV");
                    expectSame(terms->ed, plain->ed, "ed");
                    expectSame(terms->toW, plain->toW, "toW");
                    expectSame(terms->curveW, plain->curveW, "curveW");
                    expectSame(terms->pd, plain->pd, "pd");
                    expectSame(terms->slope, plain->slope, "slope");
                    expectSame(terms->flatRoom, plain->flatRoom, "flatRoom");
                    expectSame(terms->extrapolatedN, plain->extrapolatedN, "extrapolatedN");
                    expectSame(terms->tilt, plain->tilt, "tilt");
                    if (differenceSet) {
                        expectSame(terms->ep, plain->ep, "ep");
                        expectSame(terms->stepNW, plain->stepNW, "stepNW");
                    }
                    if (analyse) {
                        expectSame(terms->classV, plain->classV, "classV");
                        expectSame(terms->classH, plain->classH, "classH");
                        expectSame(terms->classCV, plain->classCV, "classCV");
                        expectSame(terms->classCH, plain->classCH, "classCH");
                    }
                }
            }
        }
    }
}

TEST(SetRowTerms, AnySixteenBitValuesGiveThePlainPredictions) {
    std::mt19937 random(12);
    for (int round = 0; round < 10; ++round) expectSameAsPlainPredictions(random, -32768, 32767);
}

}  // namespace
}  // namespace plux
