// The encoder's set predictions, a chunk of columns at a time. The decoder
// must predict sample by sample, since W is the sample it has just decoded;
// the encoder has the whole row before it codes any of it (outside the first
// row and column nothing it codes changes a stored sample), so it predicts
// every column of a chunk in plain loops over the chunk that the compiler
// vectorises: every branch of the set predictors becomes a select. Only the
// linear prediction of analysed mode, whose weights depend on the column's
// class, stays scalar, in a loop of its own over the columns that use it
// (and the directional predictor's weighted division, where values too large
// for 16-bit lanes force 64-bit arithmetic). The results are those of
// predictFromSet bit for bit: its own expressions, each computed for every
// column and then selected.
#pragma once

#include <cstdint>

#include "image/set_predictors.h"
#include "image/codec_rings.h"  // kTermChunk, the chunk width the plane coder uses
#include "image/simd.h"

namespace plux {

// A chunk whose every ring value lies within +-kNarrowSetLimit is predicted
// in 16-bit lanes: no intermediate value of the passes grows past 24 times
// the largest input (gradient plus curvature), so this is the largest limit
// at which they are exact.
constexpr int kNarrowSetLimit = simd::narrowLimit<std::int16_t>(24);
static_assert(simd::isLargestExactLimit<std::int16_t>(kNarrowSetLimit, 24) && kNarrowSetLimit == 1365);

// Whether predictChunkSet predicts columns first .. first+count-1 in 16-bit
// lanes (every value they read within the limit above).
bool setChunkFitsNarrowLanes(const RingRows& rows, int first, int count);

// The predictions of the (at most three) sets of a plane, by slot, for the
// chunk being coded; entry i belongs to column firstColumn + i.
struct ChunkSetPredictions {
    int firstColumn = 0;
    std::int32_t value[3][kTermChunk];
};

// predictFromSet(rows, x, r, set of the kind given, analyse, coefficients,
// classEnabled) for the columns x = first .. first+count-1 (1 <= first,
// count <= kTermChunk, first+count <= width) of row r >= 1, written to
// predictions[x - first]. Row r of `rows` must be final left of the last
// column.
void predictChunkSet(std::int32_t* predictions, const RingRows& rows, int first, int count, int r,
                     bool differenceSet, bool analyse, const SetCoefficients& coefficients,
                     const SetClassFlags& classEnabled);

}  // namespace plux
