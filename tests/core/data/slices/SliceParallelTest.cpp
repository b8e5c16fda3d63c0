/*
 * Checks data::parallelChunks over 97 indices with 2 as its second argument. Every index must be
 * covered by exactly one [begin, end) call. A positive thread count bounds how many distinct
 * threads run the callback, and a count of 1 keeps all work on the caller's thread.
 */
#include "data/slices/SliceParallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(SliceParallel, ChunksRunOnceEachOnAtMostTheThreadsAskedFor)
{
    // For 0 only coverage is asserted, with no bound on the number of threads.
    for (int threads : {1, 2, 3, 0})
    {
        std::mutex lock;
        std::set<std::thread::id> seen;
        // The counters are atomic because chunks may increment from several threads at once; any
        // count other than 1 means an index was skipped or visited twice.
        std::vector<std::atomic<int>> runs(97);
        data::parallelChunks(
            97, 2,
            [&](int begin, int end)
            {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    seen.insert(std::this_thread::get_id());
                }
                for (int i = begin; i < end; ++i) ++runs[i];
                // Long enough for every helper to wake and ask for work.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            threads);
        for (int i = 0; i < 97; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
        if (threads > 0)
        {
            EXPECT_LE(int(seen.size()), threads) << threads;
        }
        if (threads == 1)
        {
            EXPECT_EQ(seen.count(std::this_thread::get_id()), 1u);
        }
    }
}
