// The bias context's comparison values: the bit of each in the context
// (comparisonBits in pixel_predictor.h, whose static_asserts hold the order)
// and the vector lanes in which the decoder's rows prepare and compare
// them (context_row_terms.cpp, comparisonBitsBelow in pixel_row_paths.h).
#pragma once

namespace plux {

// The values the bias context compares with the prediction, by their bit
// in comparisonBits (the fast paths lay out their vector lanes by it).
enum ComparisonValue : int {
    kCompareW,       // bit 0
    kCompareWW,      // bit 1
    kCompareNE,      // bit 2
    kCompareN,       // bit 3
    kCompareNW,      // bit 4
    kCompareNN,      // bit 5
    kCompareCurveN,  // bit 6: 2N - NN
    kCompareCurveW,  // bit 7: 2W - WW
    kComparisonCount
};

// The lanes of the comparison values, one definition for the pass that
// stores them (context_row_terms.cpp) and the sample that compares them
// (comparisonBitsBelow): two vectors of four lanes, the values in the order
// of their bits (ComparisonValue), so that the vectors' sign masks are the
// bits. The low vector's first two lanes, W and WW, and the high vector's
// last, 2W - WW, come from the row being coded; the rows above give the
// rest: NE and N (compareLow), NW, NN and 2N - NN (compareHigh, whose last
// lane is left 0 for 2W - WW).
constexpr int kComparisonLowLanes = 2;
constexpr int kComparisonHighLanes = 4;
constexpr int kComparisonVectorLanes = 4;

// The lane in compareLow of NE or N, the lane in compareHigh of NW, NN,
// 2N - NN or 2W - WW.
constexpr int comparisonLowLane(ComparisonValue value) { return value - kCompareNE; }
constexpr int comparisonHighLane(ComparisonValue value) { return value - kComparisonVectorLanes; }

static_assert(kCompareW == 0 && kCompareWW == 1 && comparisonLowLane(kCompareNE) == 0 &&
                  comparisonLowLane(kCompareN) == kComparisonLowLanes - 1,
              "the low vector: W and WW from the row, then compareLow");
static_assert(comparisonHighLane(kCompareNW) == 0 && comparisonHighLane(kCompareCurveW) == kComparisonHighLanes - 1 &&
                  kComparisonCount == 2 * kComparisonVectorLanes,
              "the high vector: compareHigh, its last lane 2W - WW from the row");

}  // namespace plux
