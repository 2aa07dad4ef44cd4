// The fits of one band's predictor sets, the encoder's alone. Every set
// reads only its own ring, and coding a band's planes leaves the rings of
// the sets still to be sent as they were at band start (plane 1 stores
// every sample as it is; plane 0 may fold only its own samples and
// difference 0, whose sets 0 and 3 are sent before plane 0 is coded). So
// all sets can be fitted from the moment the band's differences are
// filled, on worker threads while plane 1 is coded; each is waited for
// just before its side information is sent. Set 1 is needed first, before
// any coding, so its rows are split among several threads: the statistics
// are exact integer sums, and the parts add up to the same fit.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "image/enc_band_analysis.h"
#include "image/enc_band_reweighting.h"
#include "image/row_ring.h"
#include "image/set_predictors.h"

namespace plux {

// The ring a set fits and the tables its results go to.
struct SetFitTarget {
    const RowRing* ring = nullptr;
    SetCoefficients* coefficients = nullptr;
    SetClassFlags* classEnabled = nullptr;
    // The rings that tell the two-value coder's samples (enc_band_reweighting.h).
    TwoValueRings twoValue;
};

// The most threads a band's fits use, the coding thread included; 0 (the
// default) means one per core. 1 fits every set on the coding thread. The
// fits, and so the stream, are the same for every count. The count holds for
// the runs on the calling thread.
void setAnalysisThreads(int count);
// The count in force on the calling thread, 0 resolved to the cores.
int analysisThreadCount();

// The effort level of the fits, kDefaultEffort to kMostEffort (clamped):
// more effort spends more time on every set for a smaller stream, which any
// decoder reads as ever. The default gives the plain least-squares fit. The
// level holds for the runs on the calling thread.
void setAnalysisEffort(int level);

class BandFits {
public:
    // Most threads that share set 1's rows.
    static constexpr int kMaxSlices = 8;

    BandFits() = default;
    BandFits(const BandFits&) = delete;
    BandFits& operator=(const BandFits&) = delete;
    // Joins whatever still runs.
    ~BandFits();

    // Starts fitting the first `setCount` targets (indexed by set) over
    // `range` on worker threads, when `parallel`; otherwise (or when no
    // thread can be had) every fit waits for `complete` and runs there.
    void start(const SetFitTarget (&targets)[kSetCount], const AnalysisRange& range, bool parallel);
    // Returns once `set`'s flags and weights are in its tables.
    void complete(int set);
    // The effort of the fits started last.
    const FitEffort& fitEffort() const { return effort; }
    // With effort that prunes changes, `set`'s sums of its last weighted
    // round once `complete(set)` has returned; otherwise null.
    const ClassStatistics* lastSums(int set) const {
        return effort.pruneChanges && lastSumsOfSets ? &lastSumsOfSets[set] : nullptr;
    }

private:
    void gatherSlice(int slice);
    void gatherWeightedSlice(int slice);
    // Every slice of set 1 into sliceTotal, on the slice threads where
    // they start; `gather` is gatherSlice or gatherWeightedSlice.
    void gatherAllSlices(void (BandFits::*gather)(int));
    void joinAll();

    SetFitTarget targets[kSetCount];
    AnalysisRange range{};
    FitEffort effort{};
    bool parallelSlices = false;
    std::thread workers[kSetCount];  // sets other than 1, one thread each
    std::exception_ptr workerFailures[kSetCount];  // raised by `complete`
    bool done[kSetCount] = {};

    // Set 1: slice 0 is gathered by `complete`, the others on threads,
    // each added to `sliceTotal` under `sliceLock`.
    int sliceCount = 1;
    std::thread sliceWorkers[kMaxSlices];
    std::exception_ptr sliceFailures[kMaxSlices];
    std::mutex sliceLock;
    ClassStatistics sliceTotal;
    ResidualCosts sliceCosts;
    bool measureOnly = false;  // the slices measure costs, gather no sums
    // Per set, for pruning (allocated only for the effort that prunes).
    std::unique_ptr<ClassStatistics[]> lastSumsOfSets;
    ClassStatistics* lastSumsOf(int set) { return effort.pruneChanges ? &lastSumsOfSets[set] : nullptr; }
};

}  // namespace plux
