#include <algorithm>

#include <omp.h>

#include "thread_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ctranslate2::engine {
namespace {

// Spin iterations before a waiting thread sleeps: a few hundred microseconds, enough to bridge the gaps between
// the parallel loops of a decoding step and between two steps without holding a core that another process
// needs for long. A shorter spin (tens of microseconds) let helpers fall asleep within a step, and on a busy
// machine a woken helper often starts late, which cost about a tenth of the speed at 2 threads.
constexpr int spin_limit = 10000;

constexpr std::size_t max_chunks = 0xffff;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until value differs from old: spins for a while, then sleeps until notified.
template <typename T>
T wait_for_change(const std::atomic<T>& value, T old) {
    for (int spin = 0; spin < spin_limit; ++spin) {
        const T current = value.load(std::memory_order_acquire);
        if (current != old)
            return current;
        relax();
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const T current = value.load(std::memory_order_acquire);
        if (current != old)
            return current;
    }
}

}  // namespace

std::size_t items_per_chunk(std::size_t cost_per_item, std::size_t multiple) {
    constexpr std::size_t chunk_cost = 32768;
    const std::size_t items = (chunk_cost + cost_per_item - 1) / std::max<std::size_t>(cost_per_item, 1);
    multiple = std::max<std::size_t>(multiple, 1);
    return std::max<std::size_t>((items + multiple - 1) / multiple, 1) * multiple;
}

ThreadPool::ThreadPool(std::size_t threads) {
    for (std::size_t i = 1; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    stopping_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    workers_.clear();
}

void ThreadPool::parallel_for(std::size_t count, std::size_t granule,
                              const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0)
        return;
    granule = std::max<std::size_t>(granule, 1);
    const std::size_t granules = (count + granule - 1) / granule;
    // A few chunks per thread, so that a chunk held by a descheduled worker delays the caller little.
    const std::size_t target = std::min(4 * size(), max_chunks);
    const std::size_t chunk_size = granule * ((granules + target - 1) / target);
    const std::size_t chunks = (count + chunk_size - 1) / chunk_size;
    if (workers_.empty() || chunks == 1) {
        body(0, count);
        return;
    }
    body_ = &body;
    count_ = count;
    chunk_size_ = chunk_size;
    done_chunks_.store(0, std::memory_order_relaxed);
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    next_chunk_.store(std::uint64_t{generation} << 32 | std::uint64_t{chunks} << 16, std::memory_order_release);
    generation_.store(generation, std::memory_order_release);
    generation_.notify_all();
    run_chunks(generation);
    for (std::size_t done = done_chunks_.load(std::memory_order_acquire); done != chunks;)
        done = wait_for_change(done_chunks_, done);
}

void ThreadPool::run_chunks(std::uint32_t generation) {
    std::uint64_t next = next_chunk_.load(std::memory_order_acquire);
    for (;;) {
        const std::size_t index = next & 0xffff;
        const std::size_t chunks = (next >> 16) & 0xffff;
        if (next >> 32 != generation || index >= chunks)
            return;
        if (!next_chunk_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The claimed chunk keeps the job (body_, count_, chunk_size_) from being replaced until it is done.
        const std::size_t begin = index * chunk_size_;
        (*body_)(begin, std::min(count_, begin + chunk_size_));
        if (done_chunks_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks)
            done_chunks_.notify_one();
        next = next_chunk_.load(std::memory_order_acquire);
    }
}

void ThreadPool::work() {
    // Kernels called from a chunk (oneDNN's GEMMs) must not open parallel regions of their own.
    omp_set_num_threads(1);
    std::uint32_t seen = 0;
    for (;;) {
        seen = wait_for_change(generation_, seen);
        if (stopping_.load(std::memory_order_acquire))
            return;
        run_chunks(seen);
    }
}

}  // namespace ctranslate2::engine
