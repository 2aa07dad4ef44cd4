// The encoder's chunk passes agree with the per-sample functions the decoder
// runs: on random rings of real, folded and any 16-bit values (flat ones too,
// where the two-value test passes and the blends divide by zero), random
// error levels and bias statistics, every plane, both modes, rows 1 to 5,
// the plane coder's chunks and chunks cut at odd places. Each column's final
// prediction, magnitude model, bias context, two-value decision and sign
// context must be the decoder's, and after every row the squared-error and
// residual rings and the predictor's error levels, sub-predictions and bias
// statistics must be the same cell for cell.
#include "image/enc_chunk_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image/codec_rings.h"
#include "image/plane_coder.h"

namespace plux {
namespace {

constexpr int kWidth = 300;  // more than one chunk
constexpr int kRows = 6;

struct RingValues {
    int low, high;  // the samples and differences
    bool extremes;  // a few cells at the 16-bit extremes besides
    int squareLow, squareHigh;
};

struct CodecState {
    CodecRings rings;
    PredictorState predictor;
};

void fillRandom(CodecState& s, std::mt19937& random, const RingValues& values) {
    s.rings.allocate(kWidth);
    s.predictor.allocate();
    std::uniform_int_distribution<int> value(values.low, values.high), square(values.squareLow, values.squareHigh);
    std::uniform_int_distribution<int> residual(-255, 255), coin(0, 1);
    const auto cell = [&](std::uniform_int_distribution<int>& d) {
        if (values.extremes && random() % 40 == 0) return static_cast<std::int16_t>(coin(random) ? INT16_MAX : INT16_MIN);
        return static_cast<std::int16_t>(d(random));
    };
    // Rows -3 .. kRows-1 with their margins; the tests code rows 1 on, so
    // whatever they write replaces these.
    for (int r = -3; r < kRows; ++r) {
        for (int x = -RowRing::kMargin; x < kWidth + RowRing::kMargin; ++x) {
            for (int p = 0; p < kPlaneCount; ++p) {
                s.rings.sampleRows[p].row(r)[x] = cell(value);
                s.rings.differenceRows[p].row(r)[x] = cell(value);
                s.rings.errorRows[p].row(r)[x] = cell(residual);
            }
            for (int j = 0; j < kSubPredictionCount; ++j) s.rings.squaredErrorRows[j].row(r)[x] = cell(square);
        }
    }
    std::uniform_int_distribution<int> level(-300000, 300000), count(0, 60), sum(-3000, 3000);
    for (int j = 0; j < kSubPredictionCount; ++j) s.predictor.subErrorLevel[j] = coin(random) ? level(random) : 1;
    for (int c = 0; c < kBiasContextCount; ++c) {
        s.predictor.bias[static_cast<std::size_t>(c)].count = count(random);
        s.predictor.bias[static_cast<std::size_t>(c)].sum = sum(random);
    }
}

struct LinearTables {
    SetCoefficients coefficients[kSetCount];
    SetClassFlags classEnabled[kSetCount];
};

void randomTables(LinearTables& t, std::mt19937& random) {
    std::uniform_int_distribution<int> weight(-3000, 3000);
    for (int set = 0; set < kSetCount; ++set)
        for (int k = 0; k < kClassCount; ++k) {
            t.classEnabled[set][k] = static_cast<int>(random() % 2);
            for (int tap = 0; tap < kTapCount; ++tap) t.coefficients[set][k][tap] = weight(random);
        }
}

// What the decoder's per-sample functions give for one column.
struct Column {
    int prediction, modelClass, biasContext;
    bool twoValues;
    TwoValueChoice choice;
    int target;
    SignContext sign;
};

// The decoder's order for row r: predict, code, then store the squared
// errors and the residual.
template <int kPlane>
std::vector<Column> codeRowPerSample(CodecState& s, const SetTables& tables, int r) {
    const PlaneRows rows = s.rings.rowsFor(kPlane, r);
    std::vector<Column> columns(kWidth);
    for (int x = 1; x < kWidth; ++x) {
        Column& c = columns[static_cast<std::size_t>(x)];
        c.prediction = predictPixel<kPlane>(s.predictor, rows, tables, x, r);
        c.modelClass = s.predictor.modelClass;
        c.biasContext = s.predictor.biasContext;
        c.twoValues = findTwoValues(TwoValueView<kPlane>::neighbours(rows, x), c.choice);
        c.target = rows.sampleOut[x] - TwoValueView<kPlane>::base(rows, x);
        c.sign = signContext(signNeighbours(rows, x, rows.errors[1][x], rows.errors[0][x - 1], rows.errors[1][x - 1]));
        const int sample = rows.sampleOut[x];
        for (int j = kPlane == 0 ? 0 : 2; j < (kPlane == 0 ? 2 : (kPlane == 2 ? 5 : 0)); ++j)
            rows.squareOut[j][x] = storedSquare(sample, s.predictor.subPrediction[j]);
        const int residual = sample - c.prediction;
        rows.errorOut[x] = static_cast<std::int16_t>(residual);
        s.predictor.countResidual(residual);
    }
    return columns;
}

// The encoder's order: the chunk passes, then the serial part per sample.
template <int kPlane>
void expectChunksGiveThePerSampleValues(CodecState& s, const SetTables& tables, int r, bool oddCuts,
                                        const std::vector<Column>& expected) {
    const PlaneRows rows = s.rings.rowsFor(kPlane, r);
    ChunkSetPredictions sets;
    ChunkSamples chunk;
    for (int first = 1; first < kWidth;) {
        int count = std::min(kTermChunk, kWidth - first);
        if (oddCuts && first < 9) count = first == 1 ? 1 : (first == 2 ? 2 : 5);
        sets.firstColumn = first;
        for (int slot = 0; slot < kPlaneSetCount<kPlane>; ++slot) {
            const int set = planeSet<kPlane>(slot);
            predictChunkSet(sets.value[slot], planeSetRing<kPlane>(rows, slot), first, count, r, set >= 3,
                            tables.analyse, tables.coefficients[set], tables.classEnabled[set]);
        }
        prepareChunkSamples(chunk, s.predictor, rows, sets, kPlane, first, count);
        int westResidual = rows.errorOut[first - 1];
        for (int i = 0; i < count; ++i) {
            const int x = first + i;
            const Column& c = expected[static_cast<std::size_t>(x)];
            const int prediction = chunkPrediction<kPlane>(s.predictor, chunk, i, westResidual);
            ASSERT_EQ(prediction, c.prediction) << "x " << x;
            ASSERT_EQ(s.predictor.modelClass, c.modelClass) << "x " << x;
            ASSERT_EQ(s.predictor.biasContext, c.biasContext) << "x " << x;
            const std::int32_t decision = chunk.twoValue[i];
            ASSERT_EQ(decision != kNoTwoValues, c.twoValues) << "x " << x;
            if (c.twoValues) {
                ASSERT_EQ(decision & 255, twoValueContext(c.choice, kPlane)) << "x " << x;
                const int symbol = c.target == c.choice.first ? 0 : (c.target == c.choice.second ? 1 : 2);
                ASSERT_EQ((decision >> chunk_samples_detail::kSymbolShift) & 3, symbol) << "x " << x;
                ASSERT_EQ((decision & chunk_samples_detail::kSecondValueBit) != 0, c.choice.second != c.choice.first)
                    << "x " << x;
            }
            const SignContext sign = signContext(chunkSignNeighbours(rows, chunk, i));
            ASSERT_EQ(sign.coarse, c.sign.coarse) << "x " << x;
            ASSERT_EQ(sign.fine, c.sign.fine) << "x " << x;
            const int residual = rows.sampleOut[x] - prediction;
            const std::int16_t stored = static_cast<std::int16_t>(residual);
            rows.errorOut[x] = stored;
            s.predictor.countResidual(residual);
            westResidual = stored;
        }
        first += count;
    }
}

void expectSameRings(const CodecState& a, const CodecState& b) {
    for (int r = 0; r < kErrorRingRows; ++r)
        for (int x = -RowRing::kMargin; x < kWidth + RowRing::kMargin; ++x) {
            for (int j = 0; j < kSubPredictionCount; ++j)
                ASSERT_EQ(a.rings.squaredErrorRows[j].row(r)[x], b.rings.squaredErrorRows[j].row(r)[x])
                    << "squares " << j << " row " << r << " x " << x;
            for (int p = 0; p < kPlaneCount; ++p)
                ASSERT_EQ(a.rings.errorRows[p].row(r)[x], b.rings.errorRows[p].row(r)[x])
                    << "residuals " << p << " row " << r << " x " << x;
        }
    for (int j = 0; j < kSubPredictionCount; ++j) {
        ASSERT_EQ(a.predictor.subErrorLevel[j], b.predictor.subErrorLevel[j]) << j;
        ASSERT_EQ(a.predictor.subPrediction[j], b.predictor.subPrediction[j]) << j;
    }
    ASSERT_EQ(a.predictor.bias.size(), b.predictor.bias.size());
    for (std::size_t c = 0; c < a.predictor.bias.size(); ++c) {
        ASSERT_EQ(a.predictor.bias[c].sum, b.predictor.bias[c].sum) << "bias context " << c;
        ASSERT_EQ(a.predictor.bias[c].count, b.predictor.bias[c].count) << "bias context " << c;
    }
}

template <int kPlane>
void expectPlaneAgrees(std::mt19937& random, const RingValues& values) {
    LinearTables linear;
    randomTables(linear, random);
    for (int analyse = 0; analyse < 2; ++analyse) {
        for (int oddCuts = 0; oddCuts < 2; ++oddCuts) {
            CodecState perSample;
            fillRandom(perSample, random, values);
            CodecState chunked = perSample;
            const SetTables tables{analyse != 0, linear.coefficients, linear.classEnabled};
            for (int r = 1; r < kRows; ++r) {
                SCOPED_TRACE(::testing::Message() << "plane " << kPlane << " analyse " << analyse << " odd cuts "
                                                  << oddCuts << " row " << r);
                const std::vector<Column> expected = codeRowPerSample<kPlane>(perSample, tables, r);
                expectChunksGiveThePerSampleValues<kPlane>(chunked, tables, r, oddCuts != 0, expected);
                expectSameRings(perSample, chunked);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(EncChunkSamples, ChunksGiveThePerSampleValues) {
    const RingValues cases[] = {
        {0, 255, false, 0, 2000},             // real samples, small squared errors
        {127, 129, false, 0, 3},              // flat: two-value choices, levels that reach 0
        {127, 128, false, 0, 0},              // flatter: zero squared errors, zero blend divisors
        {-255, 510, false, -32768, 32767},    // folded first-row samples, wrapped squared errors
        {-255, 510, true, -32768, 32767},     // the same with extreme cells: 32-bit set lanes
        {-16383, 16383, false, -32768, 32767},  // two-value differences in 16-bit lanes up to their limit
        {-16384, 16384, false, -32768, 32767},  // just beyond: 32-bit lanes
        {-32768, 32767, false, -32768, 32767},  // any 16-bit value
        {-32768, 32767, true, -32768, 32767},   // and the extremes
    };
    std::mt19937 random(47);
    for (const RingValues& values : cases) {
        for (int round = 0; round < 3; ++round) {
            expectPlaneAgrees<0>(random, values);
            expectPlaneAgrees<1>(random, values);
            expectPlaneAgrees<2>(random, values);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace plux
