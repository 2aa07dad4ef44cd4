// A pool of threads for mode z's strips: each strip is a task of its own,
// taken in order by whichever thread is free, while the calling thread only
// waits and reports how far the work is.
#pragma once

#include <functional>

namespace plux {

// The threads a run of mode z uses for `threads` asked (0: one per core).
int zThreadCount(int threads);

// Runs task(0) .. task(count - 1) on at most zThreadCount(threads) threads.
// `finished(n)` runs on the calling thread whenever n tasks have ended, so
// the progress line is drawn from the thread that owns it. The first
// exception a task throws (std::bad_alloc, FatalError) stops the tasks not
// yet begun and is thrown again here once every thread has been joined. When
// the system gives no thread, the calling thread runs the tasks itself.
void runStripTasks(int count, int threads, const std::function<void(int)>& task,
                   const std::function<void(int)>& finished);

}  // namespace plux
