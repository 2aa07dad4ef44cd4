#include "driver/strip_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace plux {

namespace {

// A system that cannot tell its cores still decodes on a few.
constexpr int kThreadsWhenCoresUnknown = 4;

class TaskPool {
public:
    TaskPool(int count, const std::function<void(int)>& task) : count(count), task(task) {}
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Whatever ended the wait early, no thread outlives the pool.
    ~TaskPool() {
        stop.store(true);
        for (std::thread& worker : workers) worker.join();
    }

    // Starts up to `wanted` threads (fewer when the system has no more).
    void start(int wanted) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            running = wanted;
        }
        for (int i = 0; i < wanted; ++i) {
            try {
                workers.emplace_back([this] { work(nullptr); });
            } catch (const std::system_error&) {
                const std::lock_guard<std::mutex> lock(mutex);
                running -= wanted - i;
                break;
            }
        }
    }

    // The calling thread's part: it reports, or runs the tasks itself when
    // no thread started.
    void wait(const std::function<void(int)>& finished) {
        if (workers.empty()) {
            work(&finished);
        } else {
            int reported = 0;
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return ended != reported || running == 0; });
                const bool over = running == 0;
                reported = ended;
                lock.unlock();
                finished(reported);
                lock.lock();
                if (over && reported == ended) break;
            }
        }
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        if (failure) std::rethrow_exception(failure);
    }

private:
    // Takes tasks until none is left or one has failed; `finished` is given
    // on the calling thread only.
    void work(const std::function<void(int)>* finished) {
        for (;;) {
            if (stop.load()) break;
            const int next = taken.fetch_add(1);
            if (next >= count) break;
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
                    stop.store(true);
                }
                endedNow = ++ended;
                changed.notify_one();
            }
            if (finished && !raised) (*finished)(endedNow);
        }
        if (finished) return;
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_one();
    }

    const int count;
    const std::function<void(int)>& task;
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable changed;
    int ended = 0;    // tasks that have run to their end, under `mutex`
    int running = 0;  // worker threads still taking tasks, under `mutex`
    std::exception_ptr failure;  // the first a task threw, under `mutex`
};

}  // namespace

int zThreadCount(int threads) {
    if (threads > 0) return threads;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores > 0 ? cores : kThreadsWhenCoresUnknown;
}

void runStripTasks(int count, int threads, const std::function<void(int)>& task,
                   const std::function<void(int)>& finished) {
    if (count <= 0) return;
    TaskPool pool(count, task);
    const int wanted = std::min(zThreadCount(threads), count);
    // One thread: the calling thread codes every strip, no thread is made.
    if (wanted > 1) pool.start(wanted);
    pool.wait(finished);
}

}  // namespace plux
