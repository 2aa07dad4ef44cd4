// A pool of threads for mode z's strips: each strip is a task of its own,
// taken in order by whichever thread is free, while the calling thread only
// waits and reports how far the work is. Tasks may be made ready one after
// another, so strips are coded while the rest of the image is still read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plux {

// The threads a run of mode z uses for `threads` asked (0: one per core).
int zThreadCount(int threads);

class StripPool {
public:
    // Tasks task(0) .. task(count - 1), on at most zThreadCount(threads)
    // threads, started at once (none for one thread, or when the system has
    // none to give: the calling thread then runs every task in `wait`).
    StripPool(int count, int threads, std::function<void(int)> task);
    // Whatever ended the run early, no thread outlives the pool.
    ~StripPool();
    StripPool(const StripPool&) = delete;
    StripPool& operator=(const StripPool&) = delete;

    // Tasks 0 .. tasks - 1 may run now.
    void ready(int tasks);
    // Makes every task ready and returns once all have ended; `finished(n)`
    // runs on the calling thread whenever n tasks have ended, so the
    // progress line is drawn from the thread that owns it. The first
    // exception a task threw (std::bad_alloc, FatalError) stops the tasks
    // not yet begun and is thrown here once every thread has been joined.
    void wait(const std::function<void(int)>& finished);

private:
    // Takes tasks until none is left or one has failed; `finished` is given
    // on the calling thread only.
    void work(const std::function<void(int)>* finished);
    void joinAll();

    const int count;
    const std::function<void(int)> task;
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable changed;    // a task ended or a thread left: for the calling thread
    std::condition_variable readied;    // more tasks are ready: for the workers
    int readyCount = 0;  // under `mutex`
    int ended = 0;       // tasks that have run to their end, under `mutex`
    int running = 0;     // worker threads still taking tasks, under `mutex`
    std::exception_ptr failure;  // the first a task threw, under `mutex`
};

// Runs task(0) .. task(count - 1) on the pool, all ready at once.
void runStripTasks(int count, int threads, const std::function<void(int)>& task,
                   const std::function<void(int)>& finished);

}  // namespace plux
