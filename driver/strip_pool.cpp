/*
 * Runs numbered tasks on worker threads, or on the calling thread when there are no workers.
 * Indices are taken in rising order from a shared counter, and a taken index waits until ready has
 * released it, so early tasks can run before later ones have their input. The mutex guards the
 * ready, ended and running counts and the first exception, while stop and taken are also used
 * outside it. wait releases all tasks, reports progress, joins the workers and rethrows the
 * failure.
 */
#include "driver/strip_pool.h"

#include <algorithm>
#include <system_error>

namespace plux {

namespace {

// A system that cannot tell its cores still codes on a few.
constexpr int kThreadsWhenCoresUnknown = 4;

}  // namespace

int zThreadCount(int threads) {
    if (threads > 0) return threads;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores > 0 ? cores : kThreadsWhenCoresUnknown;
}

StripPool::StripPool(int count, int threads, std::function<void(int)> task) : count(count), task(std::move(task)) {
    const int wanted = std::min(zThreadCount(threads), count);
    if (wanted <= 1) return;  // the calling thread codes every strip, no thread is made
    // Set before any thread starts, because a worker that finds nothing to do lowers it at once.
    running = wanted;
    for (int i = 0; i < wanted; ++i) {
        try {
            workers.emplace_back([this] { work(nullptr); });
        } catch (const std::system_error&) {
            const std::lock_guard<std::mutex> lock(mutex);
            // If the third of four threads cannot start, i is 2 and running falls by 2, leaving
            // the two that exist. With none started, wait does the work itself.
            running -= wanted - i;
            break;
        }
    }
}

StripPool::~StripPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Changed under the lock so that a worker about to sleep cannot miss the wake-up.
        stop.store(true);
        readied.notify_all();
    }
    joinAll();
}

void StripPool::joinAll() {
    for (std::thread& worker : workers) worker.join();
    workers.clear();
}

void StripPool::ready(int tasks) {
    const std::lock_guard<std::mutex> lock(mutex);
    // The released count never shrinks: ready(5) after ready(8) leaves 8.
    readyCount = std::max(readyCount, std::min(tasks, count));
    readied.notify_all();
}

void StripPool::wait(const std::function<void(int)>& finished) {
    ready(count);
    if (workers.empty()) {
        work(&finished);
    } else {
        int reported = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return ended != reported || running == 0; });
            const bool over = running == 0;
            reported = ended;
            // finished runs unlocked so workers can go on. Several ends may merge into one call,
            // and a count may be reported twice.
            lock.unlock();
            finished(reported);
            lock.lock();
            if (over && reported == ended) break;
        }
    }
    joinAll();
    if (failure) std::rethrow_exception(failure);
}

void StripPool::work(const std::function<void(int)>* finished) {
    for (;;) {
        if (stop.load()) break;
        const int next = taken.fetch_add(1);
        if (next >= count) break;
        {
            std::unique_lock<std::mutex> lock(mutex);
            readied.wait(lock, [&] { return next < readyCount || stop.load(); });
        }
        if (stop.load()) break;
        std::exception_ptr raised;
        try {
            task(next);
        } catch (...) {
            raised = std::current_exception();
        }
        int endedNow = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (raised) {
                if (!failure) failure = raised;
                // Tasks already running complete, but no further one starts.
                stop.store(true);
                readied.notify_all();
            }
            endedNow = ++ended;
            changed.notify_one();
        }
        if (finished && !raised) (*finished)(endedNow);
    }
    // The calling thread was never counted in running.
    if (finished) return;
    const std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_one();
}

void runStripTasks(int count, int threads, const std::function<void(int)>& task,
                   const std::function<void(int)>& finished) {
    if (count <= 0) return;
    StripPool pool(count, threads, task);
    pool.wait(finished);
}

}  // namespace plux
