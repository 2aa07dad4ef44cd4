// The pixel predictor's context sums along a row, fast. The activity and the
// eight-cell squared-error sums read mostly the rows above the one being
// coded, which are final before the row starts; for a chunk of columns those
// parts are summed once, in plain loops the compiler vectorises, and each
// sample adds only its own row's cells (W, WW). The sums are of 16-bit values
// in 32 bits, so the regrouping gives the same integers.
#pragma once

#include <cstdint>

#include "image/codec_rings.h"
#include "image/comparison_lanes.h"
#include "image/residual_coder.h"

namespace plux {

struct ContextRowTerms {
    // Entry i belongs to column firstColumn + i.
    int firstColumn = 0;
    std::int32_t activity[kTermChunk];                     // |N-NN| + |NE-NNE| + |N-NW| + |NE-N| + |E(r-1)|
    // The eight-cell squared-error sums of the sub-predictions: Q_j at NW, N,
    // NE, NN, NNW, NWW, and at W and WW where those lie left of the chunk. The
    // row loop adds the rest, each squared error it stores, to the entries of
    // the next two columns (foldSquare); the two spare entries take the adds
    // past the chunk's end.
    std::int32_t squares[kSubPredictionCount][kTermChunk + 2];
    // The bias context's comparison values from the rows above, in the
    // lanes comparisonLowLane and comparisonHighLane give them.
    alignas(16) std::int32_t compareHigh[kTermChunk][kComparisonHighLanes];
    std::int32_t compareLow[kTermChunk][kComparisonLowLanes];
    // The two-value coder's differences in the rows above: each sample less
    // the one above it (plane 1) or less plane 1 at its place (planes 0, 2).
    // Row r-1 from column firstColumn - 1 on (entry i + 1 is N of entry i's
    // column, i its NW, i + 2 its NE); row r-2 at the chunk's columns (NN).
    std::int32_t twoValueUp[kTermChunk + 2];
    std::int32_t twoValueUp2[kTermChunk];
    // The sign contexts' parts from the residuals N, NW, NN and NNN. They
    // are below 512, so 16 bits hold them: the pass stores its 16-bit lanes
    // as they are, and a sample reads one with a sign-extending load.
    std::int16_t signCoarseAbove[kTermChunk];
    std::int16_t signFineAbove[kTermChunk];
};

// signContextAbove of columns first .. first+count-1, from the residuals N,
// NW, NN and NNN, into entries 0 .. count-1 (of 32 or 16 bits: the contexts
// are below 512). Inline, so that each caller's build vectorises it.
template <class Entry>
[[gnu::always_inline]] inline void fillSignContextsAbove(Entry* coarse, Entry* fine, const PlaneRows& rows,
                                                         int first, int count) {
    const std::int16_t* errorsUp = rows.errors[1] + first;
    const std::int16_t* errorsUp2 = rows.errors[2] + first;
    const std::int16_t* errorsUp3 = rows.errors[3] + first;
    for (int i = 0; i < count; ++i) {
        const SignContext above = signContextAbove(errorsUp[i], errorsUp[i - 1], errorsUp2[i], errorsUp3[i]);
        coarse[i] = static_cast<Entry>(above.coarse);
        fine[i] = static_cast<Entry>(above.fine);
    }
}

// Adds the squared error just stored for column firstColumn + i to the sums
// of the next two columns, whose W and WW it is.
inline void foldSquare(ContextRowTerms& t, int j, int i, std::int16_t square) {
    t.squares[j][i + 1] += square;
    t.squares[j][i + 2] += square;
}

// Fills the terms of columns first .. first+count-1 (count <= kTermChunk,
// 1 <= first, first+count <= width) of the plane that `rows` codes:
// the activity, the two-value differences and the sign contexts always, the
// squared-error sums of plane 0's or plane 2's sub-predictions (with the
// cells of row r that lie left of the chunk; foldSquare adds the others).
void prepareContextRowTerms(ContextRowTerms& t, const PlaneRows& rows, int plane, int first, int count);

}  // namespace plux
