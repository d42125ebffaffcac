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

constexpr unsigned granule_bits = 20;
constexpr std::uint64_t granule_mask = (std::uint64_t{1} << granule_bits) - 1;
constexpr unsigned generation_shift = 2 * granule_bits;
constexpr std::uint64_t generation_mask = (std::uint64_t{1} << (64 - generation_shift)) - 1;

// Granules of the next chunk when remaining are left: a share that leaves every thread a few more chunks, so
// that a thread that falls behind (descheduled, or started late) holds up the others by a short chunk at most.
std::size_t chunk_granules(std::size_t remaining, std::size_t threads) {
    return std::max<std::size_t>(remaining / (2 * threads), 1);
}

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

ThreadPool::ThreadPool(std::size_t threads) : threads_(std::max<std::size_t>(threads, 1)) {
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
    std::size_t granules = (count + granule - 1) / granule;
    if (granules > granule_mask) {
        granule *= (granules + granule_mask - 1) / granule_mask;
        granules = (count + granule - 1) / granule;
    }
    if (workers_.empty() || granules == 1) {
        body(0, count);
        return;
    }
    body_ = &body;
    count_ = count;
    granule_ = granule;
    done_granules_.store(0, std::memory_order_relaxed);
    const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
    next_chunk_.store((generation & generation_mask) << generation_shift | std::uint64_t{granules} << granule_bits,
                      std::memory_order_release);
    generation_.store(generation, std::memory_order_release);
    generation_.notify_all();
    run_chunks(generation);
    for (std::size_t done = done_granules_.load(std::memory_order_acquire); done != granules;)
        done = wait_for_change(done_granules_, done);
}

void ThreadPool::run_chunks(std::uint32_t generation) {
    std::uint64_t next = next_chunk_.load(std::memory_order_acquire);
    std::size_t granules = 0;
    std::size_t ran = 0;
    for (;;) {
        const std::size_t position = next & granule_mask;
        granules = (next >> granule_bits) & granule_mask;
        if ((next >> generation_shift) != (generation & generation_mask) || position >= granules)
            break;
        const std::size_t taken = chunk_granules(granules - position, threads_);
        if (!next_chunk_.compare_exchange_weak(next, next + taken, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            continue;
        // A claimed chunk not yet counted as done keeps the job (body_, count_, granule_) from being replaced.
        const std::size_t begin = position * granule_;
        (*body_)(begin, std::min(count_, (position + taken) * granule_));
        ran += taken;
        next = next_chunk_.load(std::memory_order_acquire);
    }
    if (ran != 0 && done_granules_.fetch_add(ran, std::memory_order_acq_rel) + ran == granules)
        done_granules_.notify_one();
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
