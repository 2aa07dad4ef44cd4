// The highest effort levels' last say over a group's side information, on
// the coding thread just before the group is sent: with the plane coder's
// state as it stands, trial codings of the plane (enc_plane_trial.h) refit
// the sets against the blended, bias-corrected prediction the plane coder
// codes (enc_blend_refit.h) and decide which classes predict linearly by the
// coded length of their samples. A change is kept only when the trial of the
// whole group and plane, side information included, comes out shorter, so
// each step can only shorten the stream. Last, the group's coefficient
// changes are pruned where that codes the trial shorter.
#pragma once

#include "image/band_coding.h"

namespace plux {

// Leaves in the band's linear predictors the cheapest weights found for
// `group`'s sets, starting from the fitted ones there; flags are not
// changed. Then, with effort that asks for it, prunes the changes of the
// group's weights (enc_change_pruning.h) by the threshold whose trial comes
// out shortest, `fits` giving each set's sums. A band of more than about 4
// million samples, or a trial that finds no memory, keeps the fitted
// weights.
class BandFits;
void refineGroupByTrials(BandCoding& band, EncoderChunks& chunks, BandRange range, int group,
                         const BandFits& fits);

}  // namespace plux
