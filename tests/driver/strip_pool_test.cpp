// The strip pool: every task runs once on any thread count, the calling
// thread hears of each end, and a task's exception comes back at the join.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "driver/strip_pool.h"

namespace plux {
namespace {

TEST(StripPool, RunsEveryTaskOnceAndReportsEachEnd) {
    for (int threads : {1, 2, 7, 0})
        for (int count : {1, 5, 100}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            int last = 0;
            bool rising = true;
            runStripTasks(count, threads, [&](int task) { ++runs[static_cast<std::size_t>(task)]; },
                          [&](int done) {
                              rising = rising && done >= last && done <= count;
                              last = done;
                          });
            for (int task = 0; task < count; ++task)
                EXPECT_EQ(runs[static_cast<std::size_t>(task)].load(), 1) << task << " of " << count;
            EXPECT_TRUE(rising) << threads << " threads";
            EXPECT_EQ(last, count) << threads << " threads";
        }
}

TEST(StripPool, ATasksFailureIsThrownAtTheJoin) {
    for (int threads : {1, 4}) {
        std::atomic<int> started{0};
        EXPECT_THROW(runStripTasks(
                         50, threads,
                         [&](int task) {
                             ++started;
                             if (task == 3) throw std::bad_alloc();
                         },
                         [](int) {}),
                     std::bad_alloc)
            << threads << " threads";
        // On one thread the tasks after the failing one are never begun.
        if (threads == 1) {
            EXPECT_EQ(started.load(), 4);
        }
    }
}

}  // namespace
}  // namespace plux
