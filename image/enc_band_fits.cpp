#include "image/enc_band_fits.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

namespace plux {

namespace {

constexpr int kSet1 = 1;
// Threads the other five sets use; set 1 takes what is left of the cores.
constexpr int kOtherSetThreads = kSetCount - 1;

// Per calling thread: each run (a library call on its own thread) sets its own.
thread_local int analysisThreads = 0;
thread_local int analysisEffort = kDefaultEffort;

// Starts `work` on `thread`; false (and nothing started) when the system
// has no thread to give, and the caller does the work itself. What the work
// throws (std::bad_alloc) lands in `failure`, for the joining thread to raise.
template <typename Work>
bool launch(std::thread& thread, std::exception_ptr& failure, Work work) {
    failure = nullptr;
    try {
        thread = std::thread([work, &failure] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

void setAnalysisThreads(int count) { analysisThreads = std::max(count, 0); }

int analysisThreadCount() {
    if (analysisThreads > 0) return analysisThreads;
    // A system that cannot tell its cores gets a thread per set.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores > 0 ? cores : kSetCount;
}

void setAnalysisEffort(int level) { analysisEffort = std::clamp(level, kDefaultEffort, kMostEffort); }

BandFits::~BandFits() { joinAll(); }

void BandFits::joinAll() {
    for (std::thread& worker : workers)
        if (worker.joinable()) worker.join();
    for (std::thread& worker : sliceWorkers)
        if (worker.joinable()) worker.join();
}

void BandFits::start(const SetFitTarget (&fitTargets)[kSetCount], const AnalysisRange& fitRange, bool parallel) {
    joinAll();
    std::copy(std::begin(fitTargets), std::end(fitTargets), std::begin(targets));
    range = fitRange;
    std::fill(std::begin(done), std::end(done), false);
    clearStatistics(sliceTotal);
    effort = fitEffortOfLevel(analysisEffort);
    if (effort.pruneChanges && !lastSumsOfSets) lastSumsOfSets = std::make_unique<ClassStatistics[]>(kSetCount);
    sliceCount = 1;
    parallelSlices = parallel;
    if (!parallel) return;

    const int chosen = analysisThreads;
    // A system that cannot tell its cores gets a thread per set.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int threads = chosen > 0 ? chosen : cores > 0 ? cores : kSetCount;
    sliceCount = std::clamp(threads - kOtherSetThreads, 1, kMaxSlices);
    for (int slice = 1; slice < sliceCount; ++slice)
        launch(sliceWorkers[slice], sliceFailures[slice], [this, slice] { gatherSlice(slice); });
    // Sets without a thread of their own are fitted by `complete`.
    int workersLeft = threads - sliceCount;
    for (int set = 0; set < kSetCount && workersLeft > 0; ++set) {
        const SetFitTarget& target = targets[set];
        if (set == kSet1 || target.ring == nullptr) continue;
        --workersLeft;
        launch(workers[set], workerFailures[set], [target, set, this] {
            analyseSet(*target.ring, range, *target.coefficients, *target.classEnabled, ringFitEffort(effort, set),
                       target.twoValue.plane != nullptr ? &target.twoValue : nullptr, lastSumsOf(set));
        });
    }
}

namespace {

// Rows of slice `slice` of `sliceCount` equal parts of `range`.
AnalysisRange sliceOf(const AnalysisRange& range, int slice, int sliceCount) {
    const int begin = range.rowCount * slice / sliceCount;
    const int end = range.rowCount * (slice + 1) / sliceCount;
    return {range.firstColumn, range.firstRow + begin, range.columnCount, end - begin};
}

}  // namespace

void BandFits::gatherSlice(int slice) {
    ClassStatistics stats;
    clearStatistics(stats);
    gatherStatistics(*targets[kSet1].ring, sliceOf(range, slice, sliceCount), stats);
    const std::lock_guard<std::mutex> hold(sliceLock);
    addStatistics(sliceTotal, stats);
}

// The threads only read set 1's weights and flags: the coding thread
// changes them only after every slice has been joined.
void BandFits::gatherWeightedSlice(int slice) {
    const SetFitTarget& target = targets[kSet1];
    ClassStatistics stats;
    clearStatistics(stats);
    ResidualCosts costs;
    clearCosts(costs);
    const AnalysisRange part = sliceOf(range, slice, sliceCount);
    const TwoValueRings* skip =
        effort.skipTwoValueSamples && target.twoValue.plane != nullptr ? &target.twoValue : nullptr;
    if (measureOnly)
        measureResidualCosts(*target.ring, part, *target.coefficients, *target.classEnabled, costs, skip);
    else
        gatherWeightedStatistics(*target.ring, part, *target.coefficients, *target.classEnabled, cauchyWeights(),
                                 stats, costs, skip);
    const std::lock_guard<std::mutex> hold(sliceLock);
    addStatistics(sliceTotal, stats);
    addCosts(sliceCosts, costs);
}

void BandFits::gatherAllSlices(void (BandFits::*gather)(int)) {
    (this->*gather)(0);
    for (int slice = 1; slice < sliceCount; ++slice) {
        if (sliceWorkers[slice].joinable()) {
            sliceWorkers[slice].join();
            if (sliceFailures[slice]) std::rethrow_exception(sliceFailures[slice]);
        } else {
            (this->*gather)(slice);  // its thread never started
        }
    }
}

void BandFits::complete(int set) {
    if (done[set]) return;
    done[set] = true;
    const SetFitTarget& target = targets[set];
    if (set == kSet1) {
        gatherAllSlices(&BandFits::gatherSlice);
        fitClasses(sliceTotal, *target.coefficients, *target.classEnabled);
        ClassStatistics* const last = lastSumsOf(set);
        if (last != nullptr) *last = sliceTotal;
        // As analyseSet does, with the rows split among the slice threads:
        // the weighted sums are exact integers too, so any split adds up
        // alike.
        if (effort.rounds == 0) return;
        const auto cheapest = std::make_unique<CheapestWeights>();
        for (int round = 0; round <= effort.rounds; ++round) {
            if (last != nullptr && round == effort.rounds) *last = sliceTotal;
            clearStatistics(sliceTotal);
            clearCosts(sliceCosts);
            // The last round only measures what the one before left.
            measureOnly = round == effort.rounds;
            if (parallelSlices)
                for (int slice = 1; slice < sliceCount; ++slice)
                    launch(sliceWorkers[slice], sliceFailures[slice], [this, slice] { gatherWeightedSlice(slice); });
            gatherAllSlices(&BandFits::gatherWeightedSlice);
            cheapest->consider(sliceCosts, *target.coefficients, *target.classEnabled);
            if (round < effort.rounds) refitEnabledClasses(sliceTotal, *target.coefficients, *target.classEnabled);
        }
        cheapest->restore(*target.coefficients, *target.classEnabled);
    } else if (workers[set].joinable()) {
        workers[set].join();
        if (workerFailures[set]) std::rethrow_exception(workerFailures[set]);
    } else {
        analyseSet(*target.ring, range, *target.coefficients, *target.classEnabled, ringFitEffort(effort, set),
                   target.twoValue.plane != nullptr ? &target.twoValue : nullptr, lastSumsOf(set));
    }
}

}  // namespace plux
