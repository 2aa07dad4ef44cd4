// The two-value test along a row, fast. Four of its six neighbours (NE, N,
// NW, NN) lie in the rows above, final before the row starts; for a chunk of
// columns their part of the test is settled once, in a loop the compiler
// vectorises, and each sample finishes it with its own row's W and WW.
// findTwoValues (image/residual_coder.h) stays the rule; this gives the same
// choice (first, second and mask) for every neighbourhood.
#pragma once

#include <cstdint>

#include "image/codec_rings.h"
#include "image/residual_coder.h"
#include "image/two_value_coder.h"

namespace plux {

struct ContextRowTerms;  // context_row_terms.h

struct TwoValueRowTerms {
    // Entry i belongs to the column of the context terms' entry i.
    std::int32_t first[kTermChunk];   // NN, the test's first value
    std::int32_t second[kTermChunk];  // the first of NE, N, NW that differs from NN; NN when none does
    // The bits of NE, N, NW equal to NN (4, 8, 16); -1 (negative) when the
    // rows above already hold three distinct values: no W or WW can then
    // make the test pass.
    std::int32_t mask[kTermChunk];
};

// The rows-above part of the test for entries 0 .. count-1, from the context
// terms' differences (twoValueUp, twoValueUp2) of the same chunk.
void prepareTwoValueRowTerms(TwoValueRowTerms& t, const ContextRowTerms& above, int count);

// One column's neighbourhood inside a chunk: the prepared part and the
// pointers to its own row's differences (W and WW are read only when the rows
// above leave the test open).
struct RowTwoValueNeighbours {
    const TwoValueRowTerms& terms;
    const std::int16_t* own;        // the row's samples
    const std::int16_t* reference;  // what they are compared with
    int x;                          // the column
    int i;                          // its entry in the terms
};

// findTwoValues's result for the neighbourhood {W, WW, NE, N, NW, NN}. The
// second value is the first of W, WW, NE, N, NW that differs from NN: the
// prepared one when the rows above hold one, else W's or WW's.
inline bool findTwoValues(const RowTwoValueNeighbours& d, TwoValueChoice& choice) {
    const int aboveMask = d.terms.mask[d.i];
    if (aboveMask < 0) return false;
    const int first = d.terms.first[d.i];
    const int w = d.own[d.x - 1] - d.reference[d.x - 1];
    const int ww = d.own[d.x - 2] - d.reference[d.x - 2];
    int second = d.terms.second[d.i];
    if (second == first) second = w != first ? w : ww;
    const bool wIsFirst = w == first, wwIsFirst = ww == first;
    if (!((wIsFirst | (w == second)) & (wwIsFirst | (ww == second)))) return false;
    choice = {first, second, aboveMask | static_cast<int>(wIsFirst) | static_cast<int>(wwIsFirst) << 1};
    return true;
}

}  // namespace plux
