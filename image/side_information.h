// The side information of one predictor group, apart from the analysis that
// chooses it: the encoder sends the class flags and coefficient changes that
// stand in the codec, the decoder reads them into its own. Both take changes
// against the codec's previousCoefficients (the snapshot of the band start).
#pragma once

#include "image/image_comp.h"

namespace plux {

// Group 0 (A) = set 1, 1 (B) = sets 0 and 3, 2 (C) = sets 2, 4 and 5.
// Encoder: the coefficients of every flagged class end as the decoder
// reconstructs them (a change beyond what coefficientModel codes is sent as
// the largest codable step towards it).
void sendSideInformation(ImageComp& codec, int group);
void receiveSideInformation(ImageComp& codec, int group);

// The encoder fits all sets of a band on worker threads from the band's
// start (the default), or each on the calling thread just before its group
// is sent; the coded stream is the same.
void setParallelAnalysis(bool enabled);

}  // namespace plux
