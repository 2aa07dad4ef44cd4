// The plane coder's fixed rules: first-row and first-column predictions, the
// fold of out-of-range residuals, the two-value differences at the image top.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "image/codec_rings.h"
#include "image/context_row_terms.h"
#include "image/pixel_predictor.h"
#include "image/pixel_row_paths.h"
#include "image/plane_coder.h"

namespace plux {
namespace {

// An out-of-range residual moves toward zero in steps of 256 until it lies in -255..255: 300 - 256
// = 44, 767 - 512 = 255, and 768 needs a third step to reach 0. The sign is kept, so -300 gives
// -44 rather than 212.
TEST(FoldResidual, MovesIntoTheCoderRangeBySteps256) {
    const int cases[][2] = {{0, 0},     {255, 255},   {-255, -255}, {256, 0},    {-256, 0},
                            {300, 44},  {-300, -44},  {510, 254},   {-510, -254}, {511, 255},
                            {767, 255}, {768, 0}, {-767, -255}, {-45, -45}};
    for (const auto& c : cases) EXPECT_EQ(foldResidual(c[0]), c[1]) << c[0];
}

// Sample rings hold every image row and the three above the first, without
// wrapping, up to the full ring of 1024 rows; any height, however large.
TEST(CodecRings, SampleRingsFitTheImage) {
    // The ring size is the smallest power of two that holds the height plus three rows, from 4 up
    // to 1024: 5 + 3 fits in 8, 6 + 3 needs 16, 509 + 3 fills 512. The last height would overflow
    // an int if three were simply added to it.
    const int cases[][2] = {{0, 4},      {1, 4},      {2, 8},       {5, 8},       {6, 16},
                            {500, 512},  {509, 512},  {510, 1024},  {1021, 1024}, {1022, 1024},
                            {5000, 1024}, {std::numeric_limits<int>::max(), 1024}};
    for (const auto& c : cases) EXPECT_EQ(CodecRings::sampleRingRows(c[0]), c[1]) << c[0];
}

// A ring whose rows take their initial value as they are entered reads,
// in every row a window holds, what a ring filled whole at allocation reads:
// at the first visit of each ring row, for rows skipped by the caller, and
// after the ring has wrapped onto rows already written.
TEST(RowRing, RowsFilledOnEntryReadAsRowsFilledAtOnce) {
    constexpr int kWidth = 5;
    for (const int ringRows : {4, 8, 16}) {
        for (const int step : {1, 3}) {
            RowRing onEntry, atOnce;
            onEntry.allocate(kWidth, ringRows, kSampleMargin, RowFill::OnEntry);
            atOnce.allocate(kWidth, ringRows, kSampleMargin);
            // Three times the ring size makes the rows wrap twice. The first pass checks the
            // initial values; the later ones check that entering a row already in use leaves its
            // old samples in place, since the other ring still shows them.
            for (int r = 0; r < 3 * ringRows; r += step) {
                onEntry.enterRow(r);
                for (int up = 0; up <= RowRing::kRowsAbove; ++up)
                    for (int x = -RowRing::kMargin; x < kWidth + RowRing::kMargin; ++x)
                        ASSERT_EQ(onEntry.row(r - up)[x], atOnce.row(r - up)[x])
                            << "ring " << ringRows << ", step " << step << ", row " << r - up << ", column " << x;
                // The write follows the comparison, so the row just entered is checked first. As x
                // stays below 8, r * 8 + x differs for each cell and a mixed-up row or column
                // shows.
                for (int x = 0; x < kWidth; ++x)
                    onEntry.row(r)[x] = atOnce.row(r)[x] = static_cast<std::int16_t>(r * 8 + x);
            }
        }
    }
}

class EdgePredictions : public ::testing::Test {
protected:
    static constexpr int kWidth = 4;
    // GoogleTest builds a new fixture for each test, so cells that a test does not set still hold
    // the rings' initial value, which reads as 128 in the sample rows.
    void SetUp() override { rings.allocate(kWidth); }
    void set(int plane, int r, int x, int value) {
        rings.sampleRows[plane].row(r)[x] = static_cast<std::int16_t>(value);
    }
    CodecRings rings;
};

// The planes build on each other in the order 1, 0, 2: plane 1 is predicted from itself alone,
// plane 0 adds plane 1's change, and plane 2 adds half the summed changes of both.
TEST_F(EdgePredictions, FirstSampleOfTheImage) {
    set(1, 0, 0, 40);
    set(0, 0, 0, 70);
    EXPECT_EQ(firstRowPrediction<1>(rings.rowsFor(1, 0), 0), 128);  // the margin
    EXPECT_EQ(firstRowPrediction<0>(rings.rowsFor(0, 0), 0), 40);   // s1[0][0]
    // 128 + ((40 - 128) + (70 - 128)) / 2, truncating toward zero.
    EXPECT_EQ(firstRowPrediction<2>(rings.rowsFor(2, 0), 0), 128 + (-88 - 58) / 2);
}

TEST_F(EdgePredictions, FirstRowPredictionIsNotClamped) {
    set(1, 0, 0, 150);
    set(1, 0, 1, 200);
    set(0, 0, 0, 250);
    // 250 + (200 - 150) = 300 stays above the sample range. Clamping it to 255 would change that
    // sample's residual from -45 to 0, so encoder and decoder must both use the raw sum.
    EXPECT_EQ(firstRowPrediction<0>(rings.rowsFor(0, 0), 1), 300);  // a sample of 255 codes -45
    set(2, 0, 0, 10);
    set(0, 0, 1, 5);
    // 10 + ((200 - 150) + (5 - 250)) / 2 = 10 + (-195 / 2) = -87.
    EXPECT_EQ(firstRowPrediction<2>(rings.rowsFor(2, 0), 1), -87);
    EXPECT_EQ(firstRowPrediction<1>(rings.rowsFor(1, 0), 1), 150);
}

TEST_F(EdgePredictions, FirstColumnFromTheRowAbove) {
    set(1, 4, 0, 100);
    set(1, 5, 0, 130);
    set(0, 4, 0, 20);
    set(0, 5, 0, 1);
    set(2, 4, 0, 250);
    EXPECT_EQ(firstColumnPrediction<1>(rings.rowsFor(1, 5)), 100);
    // Plane 0 adds plane 1's change between the two rows, so plane 1's first sample of row 5 must
    // be known before plane 0's is predicted.
    EXPECT_EQ(firstColumnPrediction<0>(rings.rowsFor(0, 5)), 20 + 130 - 100);
    // 250 + ((130 - 100) + (1 - 20)) / 2.
    EXPECT_EQ(firstColumnPrediction<2>(rings.rowsFor(2, 5)), 250 + 11 / 2);
}

TEST_F(EdgePredictions, TwoValueDifferencesInRowZeroOfPlane1) {
    set(1, 0, 0, 120);
    set(1, 0, 1, 131);
    const PlaneRows rows = rings.rowsFor(1, 0);
    // For plane 1 a difference is a sample minus the one above it. NN at row 0 therefore reads
    // rows -2 and -3, which have to exist and hold their initial value.
    const TwoValueNeighbours d = TwoValueView<1>::neighbours(rows, 2);
    // Rows above read 128: NE, N, NW, NN are 0, W and WW the samples minus 128.
    EXPECT_EQ(d.w, 3);
    EXPECT_EQ(d.ww, -8);
    EXPECT_EQ(d.ne, 0);
    EXPECT_EQ(d.n, 0);
    EXPECT_EQ(d.nw, 0);
    EXPECT_EQ(d.nn, 0);
    EXPECT_EQ(TwoValueView<1>::base(rows, 2), 128);
}

TEST_F(EdgePredictions, TwoValueDifferencesOfPlanes0And2AreAgainstPlane1) {
    // The 10 * x slope is common to both planes and cancels when the same column is subtracted.
    // Taking plane 1 from a neighbouring column would shift a difference by 10 and fail.
    for (int x = 0; x < kWidth; ++x) {
        set(1, 2, x, 10 * x);
        set(1, 3, x, 10 * x + 1);
        set(1, 4, x, 10 * x + 2);
        set(2, 2, x, 10 * x + 7);
        set(2, 3, x, 10 * x + 5);
        set(2, 4, x, 10 * x - 4);
    }
    const PlaneRows rows = rings.rowsFor(2, 4);
    const TwoValueNeighbours d = TwoValueView<2>::neighbours(rows, 2);
    EXPECT_EQ(d.w, -6);
    EXPECT_EQ(d.ww, -6);
    EXPECT_EQ(d.ne, 4);
    EXPECT_EQ(d.n, 4);
    EXPECT_EQ(d.nw, 4);
    EXPECT_EQ(d.nn, 7);
    EXPECT_EQ(TwoValueView<2>::base(rows, 2), 22);
}

// The chunk's prepared differences and sign-context parts give every plane
// the neighbours and contexts it would compute itself, for any 16-bit cells.
template <int kPlane>
void expectSameTwoValueNeighbours(CodecRings& rings, int width, int r) {
    const PlaneRows rows = rings.rowsFor(kPlane, r);
    ContextRowTerms terms;
    // The chunk starts at column 1 and covers width - 1 columns, so column x has index x - 1 in
    // the prepared arrays. The two-value terms are built from these, so they come second.
    prepareContextRowTerms(terms, rows, kPlane, 1, width - 1);
    TwoValueRowTerms twoValueTerms;
    prepareTwoValueRowTerms(twoValueTerms, terms, width - 1);
    for (int x = 1; x < width; ++x) {
        const TwoValueNeighbours plain = TwoValueView<kPlane>::neighbours(rows, x);
        const TwoValueNeighbours chunked = TwoValueView<kPlane>::neighbours(rows, terms, x);
        const int a[] = {plain.w, plain.ww, plain.ne, plain.n, plain.nw, plain.nn};
        const int b[] = {chunked.w, chunked.ww, chunked.ne, chunked.n, chunked.nw, chunked.nn};
        for (int k = 0; k < 6; ++k) ASSERT_EQ(b[k], a[k]) << "plane " << kPlane << " x " << x << " neighbour " << k;
        TwoValueChoice plainChoice{}, rowChoice{};
        const bool found = findTwoValues(plain, plainChoice);
        // This third route to the neighbours takes both the chunk index x - 1 and the column x.
        // The choice itself is compared only when two values were found.
        ASSERT_EQ(findTwoValues(TwoValueView<kPlane>::neighbours(rows, twoValueTerms, x - 1, x), rowChoice), found)
            << "plane " << kPlane << " x " << x;
        if (found) {
            ASSERT_EQ(rowChoice.first, plainChoice.first) << "plane " << kPlane << " x " << x;
            ASSERT_EQ(rowChoice.second, plainChoice.second) << "plane " << kPlane << " x " << x;
            ASSERT_EQ(rowChoice.mask, plainChoice.mask) << "plane " << kPlane << " x " << x;
        }
        const SignContext plainSign = signContext(signNeighbours(rows, x, rows.errors[1][x], rows.errors[0][x - 1],
                                                                 rows.errors[1][x - 1]));
        const SignContext chunkedSign = signContext(rowSignNeighbours(rows, terms, x));
        ASSERT_EQ(chunkedSign.coarse, plainSign.coarse) << "plane " << kPlane << " x " << x;
        ASSERT_EQ(chunkedSign.fine, plainSign.fine) << "plane " << kPlane << " x " << x;
    }
}

TEST(ChunkContextTerms, PreparedRowsAboveAgreeWithThePlainNeighbours) {
    constexpr int kChunkWidth = 40;
    CodecRings rings;
    rings.allocate(kChunkWidth);
    std::uint32_t seed = 7;
    for (int plane = 0; plane < 3; ++plane)
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < kChunkWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                rings.sampleRows[plane].row(r)[x] = static_cast<std::int16_t>(seed >> 16);
                // Residuals around zero, so every sign class occurs.
                rings.errorRows[plane].row(r)[x] = static_cast<std::int16_t>(static_cast<int>(seed % 9) - 4);
            }
    // Both rows have three filled rows above them. WW of column 1 and NE of the last column fall
    // in the margin and read the initial values.
    for (const int r : {3, 6}) {
        expectSameTwoValueNeighbours<0>(rings, kChunkWidth, r);
        expectSameTwoValueNeighbours<1>(rings, kChunkWidth, r);
        expectSameTwoValueNeighbours<2>(rings, kChunkWidth, r);
    }
}

// Every prepared value of a chunk equals its plain per-column expression,
// for chunks of any length (whole vectors, a part of one, both) and any
// 16-bit cells: random ones, the extremes, and residuals around each sign
// class's bounds.
TEST(ChunkContextTerms, PreparedTermsAgreeWithThePlainExpressions) {
    constexpr int kWidth = 300;
    std::uint32_t seed = 13;
    // A quarter of the cells come from the list, a quarter from -4..4, and the rest are arbitrary
    // 16-bit values. The multiplication wraps modulo 2^32, so each run sees the same cells.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        const std::int16_t extremes[] = {-32768, 32767, -32767, 32766, -3, -2, -1, 0, 1, 2, 3, 255};
        const int kind = static_cast<int>((seed >> 8) % 4);
        if (kind == 0) return extremes[(seed >> 12) % 12];
        if (kind == 1) return static_cast<std::int16_t>(static_cast<int>((seed >> 12) % 9) - 4);
        return static_cast<std::int16_t>(seed >> 16);
    };
    CodecRings rings;
    rings.allocate(kWidth);
    const int r = 6;
    const auto fill = [&](RowRing& ring) {
        for (int k = 0; k < 4; ++k)
            for (int x = -RowRing::kMargin; x < kWidth + RowRing::kMargin; ++x) ring.row(r - k)[x] = next();
    };
    for (int p = 0; p < kPlaneCount; ++p) {
        fill(rings.sampleRows[p]);
        fill(rings.errorRows[p]);
    }
    for (int j = 0; j < kSubPredictionCount; ++j) fill(rings.squaredErrorRows[j]);
    // The lengths lie on and around multiples of 8 and 16: 16 and 256 divide evenly, 17 is one
    // over, 15 and 255 are one short, and 1 and 7 fill no group of eight. Some chunks end at
    // column 299, whose NE is a margin cell.
    const struct {
        int plane, first, count;
    } chunks[] = {{1, 1, 256}, {0, 1, 255}, {2, 44, 256}, {1, 9, 8}, {0, 3, 7},
                  {2, 5, 17},  {1, 290, 9}, {0, 299, 1}, {2, 283, 16}, {1, 2, 15}};
    for (const auto& c : chunks) {
        const PlaneRows rows = rings.rowsFor(c.plane, r);
        ContextRowTerms terms;
        prepareContextRowTerms(terms, rows, c.plane, c.first, c.count);
        const std::int16_t* s1 = rows.samples.row1;
        const std::int16_t* s2 = rows.samples.row2;
        // Plane 1 is compared with itself one row up, so its reference rows are shifted by one:
        // ref.row1 is samples.row2. The other planes are compared with the same row of plane 1.
        // Binding to a const reference keeps the temporary alive.
        const RingRows& ref = c.plane == 1 ? RingRows{rows.samples.row1, rows.samples.row2, rows.samples.row3, nullptr}
                                           : RingRows{rows.plane1.row0, rows.plane1.row1, rows.plane1.row2, nullptr};
        for (int i = 0; i < c.count; ++i) {
            const int x = c.first + i;
            const auto where = [&] {
                return "plane " + std::to_string(c.plane) + " first " + std::to_string(c.first) + " x " +
                       std::to_string(x);
            };
            ASSERT_EQ(terms.activity[i], pixel_detail::activityAbove(rows.samples, rows.errors[1], x)) << where();
            int low[kComparisonLowLanes], high[kComparisonHighLanes];
            low[comparisonLowLane(kCompareNE)] = s1[x + 1];
            low[comparisonLowLane(kCompareN)] = s1[x];
            high[comparisonHighLane(kCompareNW)] = s1[x - 1];
            high[comparisonHighLane(kCompareNN)] = s2[x];
            // With 16-bit extremes this reaches 2 * -32768 - 32767 = -98303, so the prepared
            // values need more than 16 bits.
            high[comparisonHighLane(kCompareCurveN)] = 2 * s1[x] - s2[x];
            // This value depends on W and WW of the row being coded, which are not known when the
            // chunk is prepared, so its lane is prepared as 0.
            high[comparisonHighLane(kCompareCurveW)] = 0;
            for (int k = 0; k < kComparisonLowLanes; ++k)
                ASSERT_EQ(terms.compareLow[i][k], low[k]) << where() << " low " << k;
            for (int k = 0; k < kComparisonHighLanes; ++k)
                ASSERT_EQ(terms.compareHigh[i][k], high[k]) << where() << " high " << k;
            ASSERT_EQ(terms.twoValueUp2[i], s2[x] - ref.row2[x]) << where();
            const SignContext above =
                signContextAbove(rows.errors[1][x], rows.errors[1][x - 1], rows.errors[2][x], rows.errors[3][x]);
            ASSERT_EQ(terms.signCoarseAbove[i], above.coarse) << where();
            ASSERT_EQ(terms.signFineAbove[i], above.fine) << where();
            // Plane 0 uses squared-error rows 0 and 1, plane 2 uses rows 2 to 4, and plane 1 uses
            // none, so its loop below is empty.
            const int firstSub = c.plane == 0 ? 0 : 2;
            const int subCount = c.plane == 0 ? 2 : (c.plane == 2 ? 3 : 0);
            for (int j = firstSub; j < firstSub + subCount; ++j) {
                // Left of the chunk, W and WW are in already.
                const std::int16_t* q = rows.squares[j][0];
                // For a chunk starting at 44, column 44 includes the cells at 43 and 42, column 45
                // only the one at 43, and later columns none. Cells inside the chunk are not coded
                // yet and must stay out of the sum.
                const int left = (x - 1 < c.first ? q[x - 1] : 0) + (x - 2 < c.first ? q[x - 2] : 0);
                ASSERT_EQ(terms.squares[j][i], pixel_detail::errorSumAbove(rows.squares[j], x) + left)
                    << where() << " j " << j;
            }
        }
        // These differences start one column left of the chunk and end one column right of it,
        // because NW of the first column and NE of the last are needed too. Column x is at index x
        // - first + 1.
        for (int i = 0; i < c.count + 2; ++i) {
            const int x = c.first + i - 1;
            ASSERT_EQ(terms.twoValueUp[i], s1[x] - ref.row1[x]) << "plane " << c.plane << " column " << x;
        }
    }
}

// The squared-error sums of a chunk, prepared from the rows above and the
// row's cells left of it and completed by foldSquare as the row loop stores
// each square, equal the eight-cell sums at every column, for any 16-bit
// cells and chunks starting at any column.
TEST(ChunkContextTerms, FoldedSquaredErrorSumsAgreeWithThePlainSums) {
    constexpr int kChunkWidth = 40;
    std::uint32_t seed = 11;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        const std::int16_t extremes[] = {-32768, 32767, -1, 0};
        return (seed >> 8) % 5 == 0 ? extremes[(seed >> 12) % 4] : static_cast<std::int16_t>(seed >> 16);
    };
    const struct {
        int plane, first, count;
    } chunks[] = {{0, 1, 39}, {0, 2, 1}, {2, 1, 1}, {2, 3, 2}, {2, 7, 33}, {0, 38, 2}};
    for (const auto& c : chunks) {
        CodecRings rings;
        rings.allocate(kChunkWidth);
        const int r = 5;
        // Row r is filled across its whole width, so cells from the chunk's first column on hold
        // values that preparation must leave out. Each is replaced below before a later column
        // sums it.
        for (int j = 0; j < kSubPredictionCount; ++j)
            for (int k = 0; k < 3; ++k)
                for (int x = -RowRing::kMargin; x < kChunkWidth + RowRing::kMargin; ++x)
                    rings.squaredErrorRows[j].row(r - k)[x] = next();
        const PlaneRows rows = rings.rowsFor(c.plane, r);
        ContextRowTerms terms;
        prepareContextRowTerms(terms, rows, c.plane, c.first, c.count);
        const int firstSub = c.plane == 0 ? 0 : 2;
        const int subCount = c.plane == 0 ? 2 : 3;
        for (int i = 0; i < c.count; ++i) {
            const int x = c.first + i;
            for (int j = firstSub; j < firstSub + subCount; ++j) {
                ASSERT_EQ(terms.squares[j][i], pixel_detail::errorSum(rows.squares[j], x))
                    << "plane " << c.plane << " first " << c.first << " x " << x << " j " << j;
                const std::int16_t square = next();
                rows.squareOut[j][x] = square;
                // Storing and folding go together: the stored cell feeds the plain sums of the
                // next two columns, and the fold brings the prepared sums to the same state.
                foldSquare(terms, j, i, square);
            }
        }
    }
}

// The bias context's comparison bits from the chunk's prepared values equal
// the plain ones for any 16-bit samples and any prediction: the extremes of
// int32 and every compared value, one below it and one above it.
TEST(ChunkContextTerms, PreparedComparisonBitsAgreeWithThePlainOnes) {
    constexpr int kChunkWidth = 40;
    CodecRings rings;
    rings.allocate(kChunkWidth);
    std::uint32_t seed = 5;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        const std::int16_t extremes[] = {-32768, 32767, 0, 255};
        return (seed >> 8) % 4 == 0 ? extremes[(seed >> 12) % 4] : static_cast<std::int16_t>(seed >> 16);
    };
    const int r = 6;
    for (int k = 0; k < 3; ++k)
        for (int x = -RowRing::kMargin; x < kChunkWidth + RowRing::kMargin; ++x)
            rings.sampleRows[1].row(r - k)[x] = next();
    const PlaneRows rows = rings.rowsFor(1, r);
    ContextRowTerms terms;
    prepareContextRowTerms(terms, rows, 1, 1, kChunkWidth - 1);
    for (int x = 1; x < kChunkWidth; ++x) {
        const std::int16_t* s0 = rows.samples.row0;
        const std::int16_t* s1 = rows.samples.row1;
        const int w = s0[x - 1], ww = s0[x - 2], n = s1[x], nw = s1[x - 1], ne = s1[x + 1];
        const int nn = rows.samples.row2[x];
        const int compared[] = {w, ww, n, nw, ne, nn, 2 * w - ww, 2 * n - nn};
        // The entries are 64-bit while being built, and each fits an int. The slots after the
        // first three run from 3 to 3 + 21 + 2 = 26, the last of 27. The int32 limits would
        // overflow a comparison done by subtraction.
        std::int64_t predictions[3 * 8 + 3] = {std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max(), next() * 3};
        for (int k = 0; k < 8; ++k)
            for (int d = -1; d <= 1; ++d) predictions[3 + 3 * k + d + 1] = std::int64_t{compared[k]} + d;
        for (const std::int64_t p64 : predictions) {
            const int p = static_cast<int>(p64);
            const int i = x - 1;
            // W and WW are passed beside the prepared lanes because they, and 2 * w - ww with
            // them, change with each coded sample.
            ASSERT_EQ(pixel_detail::comparisonBitsAbove(terms.compareLow[i], terms.compareHigh[i], w, ww, p),
                      pixel_detail::comparisonBits(w, ww, n, nw, ne, nn, p))
                << "x " << x << " p " << p;
        }
    }
}

}  // namespace
}  // namespace plux
