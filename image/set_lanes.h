// The decoder's set predictions of one sample, every set of the plane at once:
// one vector lane per set slot. The decoder cannot predict a chunk ahead as
// the encoder does (each prediction reads W, the sample just decoded), but the
// two or three sets of one sample run the same directional and median
// predictor on different rings, differing only in their kind (sample or
// difference set), which lane masks select. So the row-above terms of the
// sets (set_row_terms.h) are interleaved per column, one vector per term, and
// each sample adds its own row's W, WW and WWW lanes with every choice made a
// select. Not analysed mode: its gradient class and linear weights differ per
// set and stay on predictFromTerms.
//
// All arithmetic is that of predictFromSet on 32-bit lanes, where no value of
// 16-bit cells can overflow, except the weighted division, done in doubles:
// exact while every error measure is below 2^16 (see weightedQuotient). A
// sample whose measures are not (never in an 8-bit image, possible in a
// damaged stream or at folded margins) reports itself inexact, and the caller
// takes predictFromTerms.
#pragma once

#include <cstdint>

#include "image/set_row_terms.h"

namespace plux {

constexpr int kSetLanes = 4;
using SetLaneVector = std::int32_t __attribute__((vector_size(4 * kSetLanes)));

struct SetLaneTerms {
    // One term of a column for every slot; lanes of slots the plane does not
    // use hold zero.
    struct Column {
        SetLaneVector gradH, gradV, curvH, curvV, ed, toW, curveW, pd, slope;
        SetLaneVector ep, stepNW;  // zero in sample set lanes
        SetLaneVector n, nw;
        SetLaneVector extrapolatedN;  // (3N - NN) / 2
        SetLaneVector tilt;           // 30 (NE - NW)
        // What the sample is less for each slot's ring: 0 for the sample
        // ring, the other plane's sample at the column for a difference ring.
        SetLaneVector base;
    };
    int firstColumn = 0;
    Column column[kTermChunk];
    // Row r's ring values of every slot: entry j is column firstColumn - 3 + j.
    SetLaneVector current[kTermChunk + 3];
};

// What the lanes need of one slot: its prepared terms, its ring, and the row
// r of the plane its ring's values are the sample less (null for the sample
// ring itself).
struct SetLaneSource {
    const SetRowTerms* terms;
    const RingRows* ring;
    const std::int16_t* baseRow;
    bool differenceSet;
};

// Fills `lanes` for columns first .. first+count-1 from the slots' terms,
// which prepareSetRowTerms filled for the same columns (slotCount <= 3).
void interleaveSetTerms(SetLaneTerms& lanes, const SetLaneSource* sources, int slotCount, int first, int count);

// The lane kinds: all ones in difference set lanes.
template <bool kSlot0, bool kSlot1, bool kSlot2>
inline constexpr SetLaneVector kDifferenceLanes = {kSlot0 ? -1 : 0, kSlot1 ? -1 : 0, kSlot2 ? -1 : 0, 0};

// predictFromSet, not analysed, at column x of row r for every slot's set,
// each in its lane; `difference` marks the difference set lanes (all ones).
// Lane 3, which no slot uses, is 0 where the lanes are exact; where a lane's
// error measures leave the range of the exact division it is 1, and the
// caller takes predictFromTerms.
SetLaneVector predictSetLanes(const SetLaneTerms& t, SetLaneVector difference, int x, int r);

// Records the sample just decoded at column x in every slot's lane, as the
// rings hold it: the sample, or its 16-bit difference from the other plane.
[[gnu::always_inline]] inline void storeSetLanes(SetLaneTerms& t, int x, int sample) {
    using Lanes = SetLaneVector;
    const int i = x - t.firstColumn;
    using Unsigned = std::uint32_t __attribute__((vector_size(4 * kSetLanes)));
    // Truncation to 16 bits with sign, done on unsigned lanes so the shift
    // wraps by definition.
    const Unsigned shifted = reinterpret_cast<Unsigned>((Lanes{} + sample) - t.column[i].base) << 16;
    t.current[i + 3] = reinterpret_cast<Lanes>(shifted) >> 16;
}

}  // namespace plux
