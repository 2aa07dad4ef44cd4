// What a trial coding of a plane (enc_plane_trial.h) tells the sets that
// predict it: per set and gradient class, the coded length of its samples,
// and the normal equations of a refit against the prediction the plane
// coder really codes. Planes 0 and 2 blend two or three sub-predictions and
// every plane adds a bias correction, so a set fitted to its own ring alone
// is not fitted to what it serves: here the target of set j at a sample is
// what its sub-prediction would have to be for the blend, with the others'
// shares and the bias correction as they were, to hit the sample. With the
// blend's share a_j of sub-prediction j, the least squares of
// (sample - correction - sum of the others' shares - a_j offset_j
//  - a_j (weights . taps)) weigh each sample by how much set j decides it,
// and Cauchy weights of the coded residual keep the few large ones from
// steering the fit.
//
// The coding thread only records each sample's share and target; the sums
// are formed afterwards over a fixed split of the rows (kParts parts, added
// in order), each part in the coding order, so every machine and every
// thread count gets the same doubles.
#pragma once

#include <cstdint>
#include <vector>

#include "image/band_coding.h"
#include "image/enc_band_statistics.h"
#include "image/enc_sample_observer.h"
#include "image/set_predictors.h"

namespace plux {


class BlendRefit final : public EncoderSampleObserver {
public:
    static constexpr int kParts = 8;

    // The gradient class of every sample of each of a plane's sets, in the
    // coding order: the rings do not change between trials, so the first
    // trial fills it and the others read it.
    // Also the scratch of the samples' shares and targets, which a trial
    // needs only until its sums are formed: one for all the trials.
    struct ClassMap {
        std::vector<std::uint8_t> classes[3];
        bool filled = false;
        std::vector<double> scale[3];
        std::vector<double> target[3];
    };

    // For the sets that predict `plane`; sums are gathered only `withSums`.
    BlendRefit(const BandCoding& band, BandRange range, int plane, bool withSums, ClassMap& classMap);

    void planeStarts(std::int64_t position) override { lastPosition = position; }
    void sampleCoded(const PlaneRows& rows, const ChunkSamples& chunk, int i, int r, int x, int prediction) override;

    // The coded length in 1/256 bit of the samples of `set`'s class k.
    std::int64_t length(int set, int k) const { return lengths[slotOf(set)][k]; }

    // Forms the sums from the recorded samples, on up to `threads` threads.
    void sumUp(int threads);
    // The refit weights of `set`'s class k into `weights`, after sumUp;
    // false when the class has fewer than `minimumSamples` samples or its
    // system is singular.
    bool refit(int set, int k, int minimumSamples, std::int32_t (&weights)[kTapCount]) const;

private:
    using ClassSums = double[kClassCount][kTapCount][kNormalColumns];
    int slotOf(int set) const;
    void sumPart(int slot, int part, ClassSums& sums) const;

    const BandCoding& band;
    const BandRange range;
    const int plane;
    const bool withSums;
    ClassMap& classMap;
    const bool fillMap;
    std::size_t sampleIndex = 0;
    std::int64_t lastPosition = 0;
    std::int64_t lengths[3][kClassCount] = {};
    std::int32_t counts[3][kClassCount] = {};
    // Per slot and sample, in the coding order from row firstRow on, in
    // classMap: the robust weight times the share squared, and the target
    // over the share (0 and 0 where the sample does not count).
    int firstRow = -1;
    std::vector<double> sums;  // per slot, ClassSums
};

}  // namespace plux
