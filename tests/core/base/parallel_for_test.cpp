// parallel_for runs every index exactly once, on several threads when asked, and hands the first
// failure back to the caller after all threads are done.

#include "kelvoran/base/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(ParallelFor, RunsEveryIndexOnceAndPassesTheFirstFailureOn)
{
    for (const std::size_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        for (const std::size_t count : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            std::mutex mutex;
            std::set<std::thread::id> seen;
            kelvoran::parallel_for(
                count,
                [&](std::size_t i) {
                    ++runs[i];
                    const std::lock_guard lock(mutex);
                    seen.insert(std::this_thread::get_id());
                },
                threads);
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i], 1) << i;
            EXPECT_LE(seen.size(), std::max<std::size_t>(1, std::min(threads, count)));
        }
    }

    // The failing call must have thrown before the others go on, and each later call takes a
    // millisecond, so that running through all indices would take seconds: the check below then
    // holds however the threads are scheduled on a loaded machine.
    std::atomic<int> after_failure{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(kelvoran::parallel_for(
                     10000,
                     [&](std::size_t i) {
                         if (i == 3) {
                             thrown = true;
                             throw std::runtime_error("index 3");
                         }
                         for (int waited = 0; !thrown && waited < 10000; ++waited)
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         if (i > 5000)
                             ++after_failure;
                     },
                     4),
                 std::runtime_error);
    // Once a call failed the others stop taking indices.
    EXPECT_LT(after_failure.load(), 4999);
}
