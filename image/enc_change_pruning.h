// Pruning of a class's coefficient changes, the encoder's alone. The side
// information codes each change of a weight through a model that spends one
// cheap decision on a change of 0 and about nine bits on any other, so a
// change that buys little prediction costs more than it gains. Pruning sets
// such changes to 0 (the weight stays where the decoder would put it) and
// moves the class's other weights to make up for it as far as the band's
// normal equations say they can.
//
// With H the normal matrix of a class's samples and M the inverse of its
// part over the weights still free, pinning free weight t by a step d while
// the other free weights move to their best answer raises the summed
// squared error by d^2 / M_tt, and moves weight u by M_ut d / M_tt. Pruning
// pins, one at a time, the weight whose pinning costs least, while that cost
// stays below a threshold; which threshold codes the plane shortest is left
// to trial codings (enc_group_trials.h).
#pragma once

#include <cstdint>

#include "image/enc_band_statistics.h"
#include "image/set_predictors.h"

namespace plux {

// The weights of class k after pruning: `current` are its weights, `base`
// where the decoder puts each weight before adding the change it reads,
// `stats` the class's weighted sums (weights in units of 1/16384, as the
// reweighted fits gather them) and `threshold` the largest cost of a pin, in
// units of one squared sample value at full weight. Weights already at their
// base stay there; a threshold of 0 (or a singular system) gives `current`.
void pruneChanges(const ClassStatistics& stats, int k, const std::int32_t (&current)[kTapCount],
                  const std::int32_t (&base)[kTapCount], double threshold, std::int32_t (&pruned)[kTapCount]);

}  // namespace plux
