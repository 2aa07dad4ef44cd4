#include "image/enc_band_fits.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace plux {

namespace {

constexpr int kSet1 = 1;
// Threads the other five sets use; set 1 takes what is left of the cores.
constexpr int kOtherSetThreads = kSetCount - 1;

// Per calling thread: each run (a library call on its own thread) sets its own.
thread_local int analysisThreads = 0;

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
    sliceCount = 1;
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
        launch(workers[set], workerFailures[set], [target, this] { analyseSet(*target.ring, range, *target.coefficients,
                                                         *target.classEnabled); });
    }
}

// Rows of set 1 in slice `slice` of `sliceCount` equal parts.
void BandFits::gatherSlice(int slice) {
    const int begin = range.rowCount * slice / sliceCount;
    const int end = range.rowCount * (slice + 1) / sliceCount;
    const AnalysisRange part{range.firstColumn, range.firstRow + begin, range.columnCount, end - begin};
    ClassStatistics stats;
    clearStatistics(stats);
    gatherStatistics(*targets[kSet1].ring, part, stats);
    const std::lock_guard<std::mutex> hold(sliceLock);
    addStatistics(sliceTotal, stats);
}

void BandFits::complete(int set) {
    if (done[set]) return;
    done[set] = true;
    const SetFitTarget& target = targets[set];
    if (set == kSet1) {
        gatherSlice(0);
        for (int slice = 1; slice < sliceCount; ++slice) {
            if (sliceWorkers[slice].joinable()) {
                sliceWorkers[slice].join();
                if (sliceFailures[slice]) std::rethrow_exception(sliceFailures[slice]);
            } else
                gatherSlice(slice);  // its thread never started
        }
        fitClasses(sliceTotal, *target.coefficients, *target.classEnabled);
    } else if (workers[set].joinable()) {
        workers[set].join();
        if (workerFailures[set]) std::rethrow_exception(workerFailures[set]);
    } else {
        analyseSet(*target.ring, range, *target.coefficients, *target.classEnabled);
    }
}

}  // namespace plux
