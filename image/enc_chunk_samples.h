// The encoder's per-sample prediction work, a chunk of columns at a time.
// Outside the first row and column the encoder knows every sample of the row
// before it codes any (enc_set_predictions.h), and with the set predictions
// of the chunk it knows each sample's sub-predictions too, hence their
// squared errors, the eight-cell error sums, the blend and the plane
// prediction p, the comparison bits against p, the activity less its one
// serial term, and the two-value coder's whole decision. Only what the
// residuals just coded decide stays per sample: |E(W)| in the activity, the
// bias correction, the sign context's W part, and the coders' statistics.
//
// Every value here is the one the decoder computes sample by sample
// (predictPlaneWith, correctPredictionWith, findTwoValues), from the same
// expressions; tests/image/enc_chunk_samples_test.cpp compares them.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/codec_rings.h"
#include "image/enc_set_predictions.h"
#include "image/pixel_predictor.h"
#include "image/plane_coder.h"
#include "image/residual_coder.h"
#include "image/two_value_coder.h"

namespace plux {

struct ChunkSamples {
    // Entry i belongs to column firstColumn + i.
    int firstColumn = 0;
    std::int32_t planePrediction[kTermChunk];  // p: the blend, before the bias correction
    std::int32_t activity[kTermChunk];         // the activity less |E(W)|, the residual just coded
    std::int32_t context[kTermChunk];          // the bias context less the activity level: 32 * bits + 8 * plane
    // The two-value coder's decision: kNoTwoValues when the neighbours hold
    // three values, else its context, the symbol to code (0 first value,
    // 1 second, 2 neither) and whether there is a second value.
    std::int32_t twoValue[kTermChunk];
    // The sign contexts' parts from the residuals in the rows above (signContextAbove).
    std::int32_t signCoarseAbove[kTermChunk];
    std::int32_t signFineAbove[kTermChunk];
    // Sub-predictions and their eight-cell squared-error sums, then their
    // error levels, by the plane's sub-prediction (0.. of plane 0's two,
    // plane 2's three).
    std::int32_t subPrediction[3][kTermChunk];
    std::int32_t errorSum[3][kTermChunk];
    // Plane 2: the columns the vector blend leaves, marked and listed.
    std::int32_t outside[kTermChunk];
    std::int32_t outsideColumns[kTermChunk];
};

constexpr std::int32_t kNoTwoValues = -1;

namespace chunk_samples_detail {

constexpr int kSymbolShift = 8;
constexpr int kSecondValueBit = 1 << 10;

}  // namespace chunk_samples_detail

// Fills `c` for columns first .. first+count-1 of row r >= 1 of plane
// `plane` (1 <= first, count <= kTermChunk, first+count <= width), from the
// chunk's set predictions (same columns) and the rings. Stores the
// squared errors of the plane's sub-predictions in the row's squared-error
// rings, as the per-sample code would after each sample, and leaves the
// predictor's error levels and sub-predictions as they are after the chunk's
// last sample.
void prepareChunkSamples(ChunkSamples& c, PredictorState& state, const PlaneRows& rows,
                         const ChunkSetPredictions& sets, int plane, int first, int count);

// correctPredictionWith for column first + i, with the residual just coded
// (column x-1) as the activity's last term: sets `modelClass` and
// `biasContext` and returns the final prediction, 0..255.
template <int kPlane>
inline int chunkPrediction(PredictorState& state, const ChunkSamples& c, int i, int westResidual) {
    const int level = pixel_detail::activityLevel(c.activity[i] + std::abs(westResidual));
    state.modelClass = level + 8 * kPlane;
    const int context = level + c.context[i];
    state.biasContext = context;
    return biasCorrectedPrediction(state, context, c.planePrediction[i]);
}

// rowSignNeighbours of column first + i, the rows-above part from the
// chunk, gathered only when a sign is coded (encodeResidual finds
// signContext below for it).
struct ChunkSignNeighbours {
    const ChunkSamples& chunk;
    const std::int16_t* errors;  // the row's residuals at the column
    int i;
};

inline ChunkSignNeighbours chunkSignNeighbours(const PlaneRows& rows, const ChunkSamples& c, int i) {
    return {c, rows.errors[0] + c.firstColumn + i, i};
}

inline SignContext signContext(const ChunkSignNeighbours& e) {
    return signContext(SplitSignNeighbours{{e.chunk.signCoarseAbove[e.i], e.chunk.signFineAbove[e.i]},
                                           e.errors[-1], e.errors[-2], e.errors[-3]});
}

// encodeTwoValue with the decision made beforehand: true when the sample is
// completely coded.
template <class Coder>
inline bool encodeTwoValueDecision(Coder& coder, TwoValueStatistics& stats, std::int32_t decision) {
    using namespace chunk_samples_detail;
    if (decision == kNoTwoValues) return false;
    const int context = decision & 255;
    const int symbol = (decision >> kSymbolShift) & 3;
    return encodeTwoValueSymbol(coder, stats, context, (decision & kSecondValueBit) != 0, symbol);
}

}  // namespace plux
