#pragma once

#include <cstddef>

namespace ctranslate2 {

struct ReplicaPoolConfig {
    // Intra-op threads of each replica; 0 means OMP_NUM_THREADS if set, else min(4, hardware threads).
    std::size_t num_threads_per_replica = 0;
    // Batches that may wait in the queue: 0 means 4 per replica, -1 unbounded, > 0 that number.
    long max_queued_batches = 0;
    // Accepted for compatibility; thread pinning is not performed.
    int cpu_core_offset = -1;
};

}  // namespace ctranslate2
