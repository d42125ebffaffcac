/*
 * Checks that a pool's parallel_for, and for_row_blocks built on a pool, cover a range exactly
 * once in chunks of the required shape. Each test passes a lambda that records the half-open
 * ranges it is given, then checks the record once the call has returned, so the tests rely on the
 * call not returning before its last chunk is done. The lambda may run on several threads at once,
 * which is why what it records is atomic or guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "layers/row_blocks.h"
#include "thread_pool.h"

namespace engine = ctranslate2::engine;

namespace {

// The granule is used as a divisor in the checks, so a case must not set it to zero.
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
        // The counters start at zero and are made anew for each job, so a chunk left over from an
        // earlier job cannot be hidden by old counts.
        std::vector<std::atomic<int>> visits(c.count);
        pool.parallel_for(c.count, c.granule, [&](std::size_t first, std::size_t last) {
            EXPECT_LT(first, last);
            EXPECT_EQ(first % c.granule, 0u);
            // Only the chunk that ends the range may hold a partial granule: with count 37 and
            // granule 5, the two indexes after 35 belong to it.
            EXPECT_TRUE(last == c.count || (last - first) % c.granule == 0);
            for (std::size_t i = first; i < last; ++i)
                visits[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[i].load(), 1) << "index " << i << " in job " << job;
    }
}

// The case with count 0 passes only if the body is never called, since an empty chunk would fail
// the first < last check.
INSTANTIATE_TEST_SUITE_P(Shapes, ThreadPoolTest,
                         ::testing::Values(PoolCase{1, 100, 1}, PoolCase{2, 0, 1}, PoolCase{2, 1, 1},
                                           PoolCase{2, 100, 1}, PoolCase{2, 1000, 16}, PoolCase{3, 37, 5},
                                           PoolCase{4, 100000, 64}));

// The chunks of a job shrink towards one granule at the end, and their bounds are the same in every run
// whichever threads claim them (results that depend on the split, such as float products, stay reproducible).
TEST(ThreadPool, ChunksShrinkToOneGranuleAndKeepTheirBoundsFromRunToRun) {
    struct ChunkCase {
        std::size_t threads;
        std::size_t count;
        std::size_t granule;
    };
    for (const ChunkCase c : {ChunkCase{2, 128112, 64}, ChunkCase{2, 1024, 64}, ChunkCase{3, 1001, 7},
                              ChunkCase{4, 512, 1}}) {
        engine::ThreadPool pool(c.threads);
        std::vector<std::pair<std::size_t, std::size_t>> first_run;
        for (int job = 0; job < 20; ++job) {
            std::mutex mutex;
            std::vector<std::pair<std::size_t, std::size_t>> chunks;
            pool.parallel_for(c.count, c.granule, [&](std::size_t first, std::size_t last) {
                const std::lock_guard lock(mutex);
                chunks.emplace_back(first, last);
            });
            // Threads record chunks in the order they happen to run; sorting by start makes
            // neighbours comparable and lets whole runs be compared.
            std::sort(chunks.begin(), chunks.end());
            ASSERT_FALSE(chunks.empty());
            EXPECT_EQ(chunks.front().first, 0u);
            EXPECT_EQ(chunks.back().second, c.count);
            for (std::size_t i = 1; i < chunks.size(); ++i) {
                // Together with the checks on the first start and the last end, this rules out
                // gaps and overlaps.
                EXPECT_EQ(chunks[i].first, chunks[i - 1].second);
                EXPECT_LE(chunks[i].second - chunks[i].first, chunks[i - 1].second - chunks[i - 1].first)
                    << "count " << c.count << ", chunk " << i;
            }
            EXPECT_LE(chunks.back().second - chunks.back().first, c.granule) << "count " << c.count;
            // The largest chunk is at most an even share, rounded up: 1001 indexes on 3 threads
            // allow (1001 + 2) / 3 = 334.
            EXPECT_LE(chunks.front().second - chunks.front().first, (c.count + c.threads - 1) / c.threads)
                << "count " << c.count;
            if (job == 0)
                first_run = chunks;
            else
                ASSERT_EQ(chunks, first_run) << "count " << c.count << ", job " << job;
        }
    }
}

// A range of more granules than the claim counter holds runs with larger granules, every index once.
TEST(ThreadPool, RangeOfMoreGranulesThanTheCounterHoldsRunsEveryIndexOnce) {
    engine::ThreadPool pool(3);
    const std::size_t count = (std::size_t{1} << 21) + 3;
    std::vector<std::atomic<std::uint8_t>> visits(count);
    pool.parallel_for(count, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            visits[i].fetch_add(1, std::memory_order_relaxed);
    });
    std::size_t wrong = 0;
    // The comparison adds 0 or 1, so two million counters lead to a single check instead of one
    // each.
    for (const auto& visit : visits)
        wrong += visit.load() != 1;
    EXPECT_EQ(wrong, 0u);
}

// Rows in blocks: every row once, blocks of whole groups of rows_multiple, one call on the caller for few values
// (or one thread), several blocks for many.
TEST(RowBlocks, EveryRowOnceInWholeGroupsSeveralBlocksOnlyForManyValues) {
    struct RowCase {
        std::size_t threads;
        std::size_t rows;
        std::size_t cols;
        std::size_t multiple;
        bool several_blocks;
    };
    // With two threads the cases sit on both sides of the switch to several blocks: 31 * 1024 =
    // 31744 values stay in one call, 32 * 1024 = 32768 are split. The one-thread case has 262144
    // values and still expects one block.
    for (const RowCase c : {RowCase{2, 4, 1024, 4, false}, RowCase{2, 31, 1024, 1, false},
                            RowCase{1, 64, 4096, 4, false}, RowCase{2, 32, 1024, 4, true},
                            RowCase{3, 37, 1000, 4, true}, RowCase{2, 9, 4096, 1, true},
                            RowCase{4, 2, 100000, 1, true}, RowCase{2, 0, 1024, 1, false}}) {
        engine::ThreadPool pool(c.threads);
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> blocks;
        // Plain ints suffice because the lambda holds the lock while it counts.
        std::vector<int> visits(c.rows, 0);
        const auto caller = std::this_thread::get_id();
        bool off_caller_when_serial = false;
        engine::for_row_blocks(pool, c.rows, c.cols, c.multiple, [&](std::size_t first, std::size_t last) {
            const std::lock_guard lock(mutex);
            blocks.emplace_back(first, last);
            for (std::size_t r = first; r < last; ++r)
                ++visits[r];
            // The thread is compared only in cases that expect one block; when the rows are split,
            // any thread may run them.
            off_caller_when_serial |= !c.several_blocks && std::this_thread::get_id() != caller;
        });
        const std::string name = std::to_string(c.rows) + " rows of " + std::to_string(c.cols);
        EXPECT_EQ(visits, std::vector<int>(c.rows, 1)) << name;
        EXPECT_FALSE(off_caller_when_serial) << name;
        if (c.rows == 0) {
            EXPECT_TRUE(blocks.empty());
            continue;
        }
        EXPECT_EQ(blocks.size() > 1, c.several_blocks) << name;
        for (const auto& [first, last] : blocks) {
            // With 37 rows in groups of 4, blocks start at multiples of 4 and only the one ending
            // at row 37 may have an incomplete group.
            EXPECT_EQ(first % c.multiple, 0u) << name;
            EXPECT_TRUE(last == c.rows || (last - first) % c.multiple == 0) << name;
        }
    }
}

// hardware_concurrency may return 0 when the count is unknown; the max with 1 then still gives a
// pool of 3 threads.
TEST(ThreadPool, CallerFinishesTheJobWhileWorkersCannotRun) {
    // More pool threads than cores and a caller that keeps posting: every job still completes in full.
    engine::ThreadPool pool(2 * std::max(1u, std::thread::hardware_concurrency()) + 1);
    // Adds up chunk lengths over all jobs, so a job that returned early or dropped a chunk would
    // leave the sum short of 200 * 64 = 12800.
    std::atomic<std::size_t> total{0};
    for (int job = 0; job < 200; ++job)
        pool.parallel_for(64, 1, [&](std::size_t first, std::size_t last) { total.fetch_add(last - first); });
    EXPECT_EQ(total.load(), 200u * 64u);
}

}  // namespace
