// How much work the band analysis does, by the effort level of cx. Every
// level gives a stream that any decoder reads: only the encoder's choice of
// weights changes.
#pragma once

namespace plux {

// The work of one set's fit: the least-squares fit, then `rounds` refits
// under Cauchy weights (enc_band_reweighting.h). No rounds is the plain fit.
struct FitEffort {
    int rounds = 0;
    // Rounds of trial codings of planes 0 and 2 just before their groups
    // are sent (enc_group_trials.h), each refitting their sets against the
    // blended, bias-corrected prediction the plane coder codes. None below
    // the highest level.
    int blendRounds = 0;
    // The reweighted rounds of the sets of planes 0 and 2 when the blend
    // refits them afterwards: the refit takes over from them, and the plane
    // waits for them.
    int blendedSetRounds = 0;
    // The reweighted rounds leave out the samples the two-value coder codes
    // outright, whose predictions cost nothing.
    bool skipTwoValueSamples = false;
    // Trial codings of every group prune the coefficient changes that cost
    // more side information than they gain (enc_change_pruning.h).
    bool pruneChanges = false;
};

// The effort levels of cx: 1 (the default, the plain fit) to 9.
constexpr int kDefaultEffort = 1;
// Mode z's default: its coder gains more from the refits than cx's (the
// corpus 0.13 % smaller at level 3 than at 1), for encoding at most half as
// long again.
constexpr int kZDefaultEffort = 3;
constexpr int kMostEffort = 9;

constexpr FitEffort fitEffortOfLevel(int level) {
    // Each round costs about one more pass over the band. Up to level 8 the
    // rounds alone level out at 8; level 9 trades the time of its trial
    // codings against fewer rounds for the sets they refit.
    constexpr int kRounds[kMostEffort + 1] = {0, 0, 1, 2, 3, 4, 5, 6, 8, 16};
    constexpr int kBlendRounds[kMostEffort + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    constexpr int kBlendedSetRounds[kMostEffort + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    if (level < kDefaultEffort) level = kDefaultEffort;
    if (level > kMostEffort) level = kMostEffort;
    return {kRounds[level], kBlendRounds[level], kBlendedSetRounds[level], level == kMostEffort,
            level == kMostEffort};
}

// The effort of `set`'s fit on its own ring.
constexpr FitEffort ringFitEffort(const FitEffort& effort, int set) {
    FitEffort ring = effort;
    if (set != 1 && effort.blendRounds > 0) ring.rounds = effort.blendedSetRounds;
    return ring;
}

}  // namespace plux
