// How much work the band analysis does, by the effort level of cx. Every
// level gives a stream that any decoder reads: only the encoder's choice of
// weights changes.
#pragma once

namespace plux {

// The work of one set's fit: the least-squares fit, then `rounds` refits
// under Cauchy weights (enc_band_reweighting.h). No rounds is the plain fit.
struct FitEffort {
    int rounds = 0;
};

// The effort levels of cx: 1 (the default, the plain fit) to 9.
constexpr int kDefaultEffort = 1;
constexpr int kMostEffort = 9;

constexpr FitEffort fitEffortOfLevel(int level) {
    // Each round costs about one more pass over the band; past 8 rounds the
    // corpus gains nothing more.
    constexpr int kRounds[kMostEffort + 1] = {0, 0, 1, 2, 3, 4, 5, 6, 8, 12};
    if (level < kDefaultEffort) level = kDefaultEffort;
    if (level > kMostEffort) level = kMostEffort;
    return {kRounds[level]};
}

}  // namespace plux
