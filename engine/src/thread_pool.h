#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace ctranslate2::engine {

// Items per chunk so that a chunk carries enough work (about 32k multiply-adds) to be worth handing to
// another thread, rounded up to a multiple of multiple.
std::size_t items_per_chunk(std::size_t cost_per_item, std::size_t multiple = 1);

// The intra-op threads of one replica. parallel_for cuts a range into chunks that the calling thread and the
// workers claim from one shared counter, so the caller never waits for a worker that has not started: on a
// busy machine, where a worker may not get a core for milliseconds, the caller simply runs the chunks itself
// and only waits for chunks already being run. The chunks shrink as the range is used up (each a fixed share
// of what remains, down to one granule), so the last ones, which the other threads may wait on, are short,
// while a large range still takes few claims. Their bounds depend on the range, granule and pool size only,
// not on which thread claims which. Idle workers spin briefly, then sleep, so they never take cores away from
// other processes for long.
class ThreadPool {
public:
    // threads counts the calling thread: 1 runs everything on the caller.
    explicit ThreadPool(std::size_t threads = 1);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t size() const { return threads_; }

    // Calls body(begin, end) for consecutive chunks covering [0, count), each a multiple of granule long
    // (except the last, and granule is enlarged when the range holds more than about a million), and returns when all of them have run. Chunks may run on any thread of the pool;
    // one thread's chunks run one after another.
    void parallel_for(std::size_t count, std::size_t granule,
                      const std::function<void(std::size_t, std::size_t)>& body);

private:
    void work();
    void run_chunks(std::uint32_t generation);

    const std::size_t threads_;
    std::vector<std::jthread> workers_;
    // The current job. Written by the caller before it publishes a new generation in next_chunk_, and only
    // read by a thread that has claimed one of its chunks, which keeps the job alive until that chunk is done.
    const std::function<void(std::size_t, std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::size_t granule_ = 0;
    // generation << 40 | number of granules << 20 | first granule not yet claimed.
    std::atomic<std::uint64_t> next_chunk_{0};
    // Granules run to the end, each thread adding its own when it finds no more to claim.
    std::atomic<std::size_t> done_granules_{0};
    // Changed (and waited on) to wake the workers for a new job or for stopping.
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace ctranslate2::engine
