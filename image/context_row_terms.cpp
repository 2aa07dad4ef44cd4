// The rows-above parts of the pixel predictor's context sums, a chunk of
// columns at a time; built twice like the set row terms (256-bit integer
// vectors where the processor has them), both giving the same integers.
#include "image/context_row_terms.h"
#include "image/vector_clones.h"

#include "image/pixel_predictor.h"
#include "image/residual_coder.h"

namespace plux {

PLUX_VECTOR_CLONES
void prepareContextRowTerms(ContextRowTerms& t, const PlaneRows& rows, int plane, int first, int count) {
    t.firstColumn = first;
    for (int i = 0; i < count; ++i)
        t.activity[i] = pixel_detail::activityAbove(rows.samples, rows.errors[1], first + i);
    const std::int16_t* n = rows.samples.row1 + first;
    const std::int16_t* nn = rows.samples.row2 + first;
    for (int i = 0; i < count; ++i) {
        t.compareLow[i][0] = n[i + 1];
        t.compareLow[i][1] = n[i];
        t.compareHigh[i][0] = n[i - 1];
        t.compareHigh[i][1] = nn[i];
        t.compareHigh[i][2] = 2 * n[i] - nn[i];
        t.compareHigh[i][3] = 0;
    }
    const int firstSub = plane == 0 ? 0 : 2;
    const int subCount = plane == 0 ? 2 : (plane == 2 ? 3 : 0);
    for (int j = firstSub; j < firstSub + subCount; ++j) {
        for (int i = 0; i < count; ++i) t.squares[j][i] = pixel_detail::errorSumAbove(rows.squares[j], first + i);
        // W and WW of the chunk's first column, W... of its second, are
        // final already (left of the chunk); the row loop folds in the rest.
        const std::int16_t* q = rows.squares[j][0];
        t.squares[j][0] += q[first - 1] + q[first - 2];
        t.squares[j][1] = (count > 1 ? t.squares[j][1] : 0) + q[first - 1];
    }

    // Plane 1 compares each row with the one above it, the others with plane 1.
    const std::int16_t* up = rows.samples.row1 + first;
    const std::int16_t* up2 = rows.samples.row2 + first;
    const std::int16_t* ref1 = (plane == 1 ? rows.samples.row2 : rows.plane1.row1) + first;
    const std::int16_t* ref2 = (plane == 1 ? rows.samples.row3 : rows.plane1.row2) + first;
    for (int i = 0; i < count + 2; ++i) t.twoValueUp[i] = up[i - 1] - ref1[i - 1];
    for (int i = 0; i < count; ++i) t.twoValueUp2[i] = up2[i] - ref2[i];

    fillSignContextsAbove(t.signCoarseAbove, t.signFineAbove, rows, first, count);
}

}  // namespace plux
