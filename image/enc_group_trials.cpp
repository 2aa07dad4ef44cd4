#include "image/enc_group_trials.h"

#include <cstdint>
#include <memory>
#include <new>

#include "image/enc_band_fits.h"
#include "image/enc_blend_refit.h"
#include "image/enc_change_pruning.h"
#include "image/enc_group_weights.h"
#include "image/enc_plane_trial.h"
#include "image/side_information.h"

namespace plux {

namespace {

using side_information_detail::kGroups;

// A band of more samples than this is not weighed by trials: what they
// record of each sample (about 50 bytes in plane 2) would outgrow the
// codec's own rings several times. Any 24-bit image up to about 4000
// columns, any grey one up to 23000, is weighed.
constexpr std::int64_t kMostTrialSamples = std::int64_t{4} << 20;

// Pruning thresholds (enc_change_pruning.h), in squared sample values: a
// pin of a weight is worth about nine bits of side information, which buys
// a few hundred units of summed squared error on most classes.
constexpr double kFirstPruneThreshold = 300.0;
constexpr double kPruneThresholdStep = 3.0;

struct Trial {
    std::int64_t length = 0;
    std::unique_ptr<BlendRefit> refit;
};

Trial runTrial(const BandCoding& band, BandRange range, PlaneTrial& trial, int group, bool withSums,
               BlendRefit::ClassMap& classMap) {
    Trial result;
    result.refit = std::make_unique<BlendRefit>(band, range, planeOfGroup(group), withSums, classMap);
    result.length = trial.cost(group, result.refit.get());
    if (withSums) result.refit->sumUp(analysisThreadCount());
    return result;
}

// Every enabled class of the group's sets refitted from `refit`'s sums.
void applyRefit(LinearPredictors& linear, int group, const BlendRefit& refit) {
    const auto& layout = kGroups[group];
    for (int i = 0; i < layout.setCount; ++i) {
        const int set = layout.sets[i];
        for (int k = 0; k < kClassCount; ++k) {
            if (linear.classEnabled[set][k] == 0) continue;
            std::int32_t weights[kTapCount];
            if (refit.refit(set, k, 1, weights))
                for (int t = 0; t < kTapCount; ++t) linear.coefficients[set][k][t] = weights[t];
        }
    }
}

// Puts into `linear`, class by class of the group's enabled classes, the
// weights of `before` or of `after`, whichever coded the class's samples
// shorter. True when the result is a real mixture of the two.
bool mixClasses(LinearPredictors& linear, int group, const GroupWeights& before, const GroupWeights& after,
                const BlendRefit& measuredBefore, const BlendRefit& measuredAfter) {
    const auto& layout = kGroups[group];
    bool anyBefore = false, anyAfter = false;
    for (int i = 0; i < layout.setCount; ++i) {
        const int set = layout.sets[i];
        for (int k = 0; k < kClassCount; ++k) {
            if (linear.classEnabled[set][k] == 0) continue;
            const bool takeAfter = measuredAfter.length(set, k) < measuredBefore.length(set, k);
            if (takeAfter)
                anyAfter = true;
            else
                anyBefore = true;
            const GroupWeights& from = takeAfter ? after : before;
            for (int t = 0; t < kTapCount; ++t) linear.coefficients[set][k][t] = from.coefficients[i][k][t];
        }
    }
    return anyBefore && anyAfter;
}

// The blend rounds of refineGroupByTrials; returns the trial length of the
// weights it leaves.
std::int64_t weighByTrials(BandCoding& band, EncoderChunks& chunks, BandRange range, int group, int blendRounds) {
    PlaneTrial trial(band, chunks, range);
    LinearPredictors& linear = band.side.linear();
    BlendRefit::ClassMap classMap;
    Trial best = runTrial(band, range, trial, group, true, classMap);
    GroupWeights kept = GroupWeights::of(linear, group);
    for (int round = 0; round < blendRounds; ++round) {
        // The last round's sums would feed no further refit.
        const bool sums = round + 1 < blendRounds;
        applyRefit(linear, group, *best.refit);
        const GroupWeights refitted = GroupWeights::of(linear, group);
        Trial next = runTrial(band, range, trial, group, sums, classMap);
        // The refit shortens some classes' samples and lengthens others':
        // each class takes the weights under which its samples came out
        // shorter, and the mixture is kept when its trial is shorter still.
        if (mixClasses(linear, group, kept, refitted, *best.refit, *next.refit)) {
            Trial mix = runTrial(band, range, trial, group, sums, classMap);
            if (mix.length < next.length)
                next = std::move(mix);
            else
                refitted.putInto(linear);
        } else {
            refitted.putInto(linear);
        }
        if (next.length >= best.length) {
            kept.putInto(linear);
            break;
        }
        best = std::move(next);
        kept = GroupWeights::of(linear, group);
    }
    return best.length;
}

// Every enabled class of the group's sets pruned by `threshold`, in the
// order the sets are sent: a set's base takes in its reference set's
// pruned weights.
void pruneGroup(LinearPredictors& linear, int group, const BandFits& fits, double threshold) {
    const auto& layout = kGroups[group];
    for (int i = 0; i < layout.setCount; ++i) {
        const int set = layout.sets[i];
        const ClassStatistics* sums = fits.lastSums(set);
        if (sums == nullptr) continue;
        for (int k = 0; k < kClassCount; ++k) {
            if (linear.classEnabled[set][k] == 0) continue;
            std::int32_t current[kTapCount], base[kTapCount];
            for (int t = 0; t < kTapCount; ++t) {
                current[t] = linear.coefficients[set][k][t];
                base[t] = side_information_detail::reconstructionBase(linear, layout, i, k, t);
            }
            pruneChanges(*sums, k, current, base, threshold, linear.coefficients[set][k]);
        }
    }
}

// Pruning by trials: `length` is the trial length of the weights as they
// stand (negative when unknown). Each threshold multiplies the last by
// about three, upwards while the trials shorten, else once downwards from
// the first.
void pruneByTrials(BandCoding& band, EncoderChunks& chunks, BandRange range, int group, const BandFits& fits,
                   std::int64_t length) {
    PlaneTrial trial(band, chunks, range);
    LinearPredictors& linear = band.side.linear();
    if (length < 0) length = trial.cost(group, nullptr);
    const GroupWeights unpruned = GroupWeights::of(linear, group);
    GroupWeights best = unpruned;
    const auto shorter = [&](double threshold) {
        unpruned.putInto(linear);
        pruneGroup(linear, group, fits, threshold);
        const std::int64_t pruned = trial.cost(group, nullptr);
        if (pruned >= length) return false;
        length = pruned;
        best = GroupWeights::of(linear, group);
        return true;
    };
    if (shorter(kFirstPruneThreshold))
        shorter(kFirstPruneThreshold * kPruneThresholdStep);
    else
        shorter(kFirstPruneThreshold / kPruneThresholdStep);
    best.putInto(linear);
}

}  // namespace

void refineGroupByTrials(BandCoding& band, EncoderChunks& chunks, BandRange range, int group,
                         const BandFits& fits) {
    const FitEffort& effort = fits.fitEffort();
    // Plane 1 has no blend: refitting set 1 to its bias-corrected target
    // gains too little for the trials on the way to its first sample.
    const int blendRounds = group == kGroupA ? 0 : effort.blendRounds;
    if (blendRounds == 0 && !effort.pruneChanges) return;
    if (static_cast<std::int64_t>(band.shape.width - 1) * range.rowCount > kMostTrialSamples) return;
    const GroupWeights fitted = GroupWeights::of(band.side.linear(), group);
    try {
        const std::int64_t length = blendRounds > 0 ? weighByTrials(band, chunks, range, group, blendRounds) : -1;
        // In an image's first band every weight is a change from 0, and set
        // 1's changes are also the reference of sets 0 and 2: pruning them
        // moves the later groups' bases, which set 1's own trial cannot
        // see, and measured longer on the corpus.
        const bool firstBandOfSet1 = group == kGroupA && range.firstRow == 0;
        if (effort.pruneChanges && !firstBandOfSet1) pruneByTrials(band, chunks, range, group, fits, length);
    } catch (const std::bad_alloc&) {
        // A trial allocates only before it codes and after it has put the
        // band back, so the fits stand, as at lower levels.
        fitted.putInto(band.side.linear());
    }
}

}  // namespace plux
