/*
 * Checks that parallel_for covers an index range completely, without overlap and in aligned
 * chunks, and that it returns only when the job is done. The parameterized test varies threads,
 * range and granule and counts visits per index, while the last test runs more threads than cores.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "thread_pool.h"

namespace engine = ctranslate2::engine;

namespace {

struct PoolCase {
    std::size_t threads;
    std::size_t count;
    std::size_t granule;
};

class ThreadPoolTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(ThreadPoolTest, EveryIndexRunsExactlyOnceInGranuleAlignedChunks) {
    const PoolCase c = GetParam();
    engine::ThreadPool pool(c.threads);
    // Several jobs in a row: workers that wake late must not run a finished job's chunks.
    for (int job = 0; job < 50; ++job) {
        // Each job gets fresh counters, captured by reference, so a chunk still running after
        // parallel_for returned would touch dead memory or spoil the counts.
        std::vector<std::atomic<int>> visits(c.count);
        pool.parallel_for(c.count, c.granule, [&](std::size_t first, std::size_t last) {
            EXPECT_LT(first, last);
            EXPECT_EQ(first % c.granule, 0u);
            // Only the last chunk may be short: with count 37 and granule 5, a chunk can start at
            // 35 and end at 37.
            EXPECT_TRUE(last == c.count || (last - first) % c.granule == 0);
            for (std::size_t i = first; i < last; ++i)
                visits[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[i].load(), 1) << "index " << i << " in job " << job;
    }
}

// The shapes include a single thread, an empty range, and a range smaller than the thread count.
INSTANTIATE_TEST_SUITE_P(Shapes, ThreadPoolTest,
                         ::testing::Values(PoolCase{1, 100, 1}, PoolCase{2, 0, 1}, PoolCase{2, 1, 1},
                                           PoolCase{2, 100, 1}, PoolCase{2, 1000, 16}, PoolCase{3, 37, 5},
                                           PoolCase{4, 100000, 64}));

TEST(ThreadPool, CallerFinishesTheJobWhileWorkersCannotRun) {
    // More pool threads than cores and a caller that keeps posting: every job still completes in full.
    engine::ThreadPool pool(2 * std::max(1u, std::thread::hardware_concurrency()) + 1);
    // hardware_concurrency may return 0, hence the minimum of 1 in the pool size above.
    std::atomic<std::size_t> total{0};
    for (int job = 0; job < 200; ++job)
        pool.parallel_for(64, 1, [&](std::size_t first, std::size_t last) { total.fetch_add(last - first); });
    EXPECT_EQ(total.load(), 200u * 64u);
}

}  // namespace
