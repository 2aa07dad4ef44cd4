// The plane coder's per-sample rules: the fixed predictions of the first row
// and column, the neighbourhoods that the two-value and residual coders see,
// and the encoder's fold of a residual into the coder's range. Inline: the
// plane coder (plane_coder_body.h and each direction's rows) runs them for
// every sample.
#pragma once

#include <cstdint>

#include "image/codec_rings.h"
#include "image/context_row_terms.h"
#include "image/residual_coder.h"
#include "image/two_value_coder.h"
#include "image/two_value_row_terms.h"

namespace plux {

// First-row and first-column predictions of planes 0 and 2 are not clamped,
// so their residuals can reach ±510. The stored sample need only agree with
// the source in its low 8 bits (that is all the image keeps), so the encoder
// moves the residual by multiples of 256 into the coder's range; the decoder
// reconstructs prediction + folded residual, exactly what the encoder stores.
inline int foldResidual(int residual) {
    // One step is not always enough: a stored sample that was itself folded
    // can push a later first-row prediction further out.
    while (residual > kMaxResidualMagnitude) residual -= 256;
    while (residual < -kMaxResidualMagnitude) residual += 256;
    return residual;
}

// Prediction of a sample in the first image row (r = 0), from the samples on
// its left and, for planes 0 and 2, the planes already coded.
template <int kPlane>
inline int firstRowPrediction(const PlaneRows& rows, int x) {
    const std::int16_t* s1 = rows.plane1.row0;
    if constexpr (kPlane == 1) {
        return s1[x - 1];
    } else if constexpr (kPlane == 0) {
        return s1[x] + rows.samples.row0[x - 1] - s1[x - 1];
    } else {
        const std::int16_t* s0 = rows.plane0.row0;
        return rows.samples.row0[x - 1] + ((s1[x] - s1[x - 1]) + (s0[x] - s0[x - 1])) / 2;
    }
}

// Prediction of column 0 of a row r >= 1, from the row above.
template <int kPlane>
inline int firstColumnPrediction(const PlaneRows& rows) {
    const int s1 = rows.plane1.row0[0], s1Up = rows.plane1.row1[0];
    if constexpr (kPlane == 1) {
        return s1Up;
    } else if constexpr (kPlane == 0) {
        return rows.samples.row1[0] + s1 - s1Up;
    } else {
        const int s0 = rows.plane0.row0[0], s0Up = rows.plane0.row1[0];
        return rows.samples.row1[0] + ((s1 - s1Up) + (s0 - s0Up)) / 2;
    }
}

// The two-value coder works on differences: plane 1's sample minus the one
// above it, planes 0 and 2's sample minus plane 1 at the same place. `base`
// turns the sample's own difference back into the sample.
template <int kPlane>
struct TwoValueView {
    static int difference(const std::int16_t* own, const std::int16_t* reference, int x) {
        return own[x] - reference[x];
    }
    static TwoValueNeighbours neighbours(const PlaneRows& rows, int x) {
        const RingRows& s = rows.samples;
        if constexpr (kPlane == 1) {
            return {difference(s.row0, s.row1, x - 1), difference(s.row0, s.row1, x - 2),
                    difference(s.row1, s.row2, x + 1), difference(s.row1, s.row2, x),
                    difference(s.row1, s.row2, x - 1), difference(s.row2, s.row3, x)};
        } else {
            const RingRows& p1 = rows.plane1;
            return {difference(s.row0, p1.row0, x - 1), difference(s.row0, p1.row0, x - 2),
                    difference(s.row1, p1.row1, x + 1), difference(s.row1, p1.row1, x),
                    difference(s.row1, p1.row1, x - 1), difference(s.row2, p1.row2, x)};
        }
    }
    // The same with the four from the rows above (NE, N, NW, NN) taken from
    // the chunk's context terms.
    static TwoValueNeighbours neighbours(const PlaneRows& rows, const ContextRowTerms& above, int x) {
        const RingRows& s = rows.samples;
        const std::int16_t* reference = kPlane == 1 ? s.row1 : rows.plane1.row0;
        const int i = x - above.firstColumn;
        return {difference(s.row0, reference, x - 1), difference(s.row0, reference, x - 2),
                above.twoValueUp[i + 2], above.twoValueUp[i + 1], above.twoValueUp[i], above.twoValueUp2[i]};
    }
    // The same inside a row's chunk: the rows-above part of the test was
    // prepared for the chunk (prepareTwoValueRowTerms), `i` is x's entry.
    static RowTwoValueNeighbours neighbours(const PlaneRows& rows, const TwoValueRowTerms& terms, int i, int x) {
        const RingRows& s = rows.samples;
        const std::int16_t* reference = kPlane == 1 ? s.row1 : rows.plane1.row0;
        return {terms, s.row0, reference, x, i};
    }
    static int base(const PlaneRows& rows, int x) {
        return kPlane == 1 ? rows.samples.row1[x] : rows.plane1.row0[x];
    }
};

// The residuals that choose the sign context; n, w and nw as the plane coder
// passes them (in the first row and column all three are one neighbour).
inline SignNeighbours signNeighbours(const PlaneRows& rows, int x, int n, int w, int nw) {
    return {n, w, nw, rows.errors[0][x - 2], rows.errors[0][x - 3], rows.errors[2][x], rows.errors[3][x]};
}

// The same inside a row's chunk, the rows-above part from its context terms,
// gathered only when a sign is decoded (signContext below): most residuals
// are zero and need none.
struct RowSignNeighbours {
    const ContextRowTerms& terms;
    const std::int16_t* errors;  // the row's residuals at the column
    int i;                       // the column's entry in the terms
};

inline RowSignNeighbours rowSignNeighbours(const PlaneRows& rows, const ContextRowTerms& terms, int x) {
    return {terms, rows.errors[0] + x, x - terms.firstColumn};
}

inline SignContext signContext(const RowSignNeighbours& e) {
    return signContext(SplitSignNeighbours{{e.terms.signCoarseAbove[e.i], e.terms.signFineAbove[e.i]},
                                           e.errors[-1], e.errors[-2], e.errors[-3]});
}

// The low 16 bits of a squared error, as the squared-error ring keeps them.
inline std::int16_t storedSquare(int sample, int prediction) {
    const std::uint32_t d = static_cast<std::uint32_t>(sample) - static_cast<std::uint32_t>(prediction);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(d * d));
}

}  // namespace plux
