#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ctranslate2/translator.h"
#include "models/model.h"
#include "replica.h"

namespace ctranslate2::engine {

// Intra-op thread count for a request: 0 means OMP_NUM_THREADS if set, else min(4, hardware threads).
std::size_t resolve_thread_count(std::size_t requested);

// Splits examples into batches of at most max_batch_size examples (or tokens), longest sources first.
// Returns example indices per batch; 0 means one batch.
std::vector<std::vector<std::size_t>> make_batches(const std::vector<std::vector<std::string>>& source,
                                                   std::size_t max_batch_size, BatchType batch_type);

// Replicas with one worker thread each, fed from one bounded FIFO queue of batch jobs.
class TranslatorPool {
public:
    TranslatorPool(const std::string& model_path, Device device, ComputeType compute_type,
                   const std::vector<int>& device_indices, bool tensor_parallel, const ReplicaPoolConfig& config);
    ~TranslatorPool();
    TranslatorPool(const TranslatorPool&) = delete;
    TranslatorPool& operator=(const TranslatorPool&) = delete;

    std::vector<TranslationResult> translate(const std::vector<std::vector<std::string>>& source,
                                             const std::vector<std::vector<std::string>>* target_prefix,
                                             const TranslationOptions& options, std::size_t max_batch_size,
                                             BatchType batch_type);

    std::size_t num_replicas() const { return replicas_.size(); }
    ComputeType compute_type() const { return model_->loaded.compute_type; }

private:
    struct Job {
        std::vector<Example> examples;
        TranslationOptions options;
        std::promise<std::vector<TranslationResult>> promise;
    };

    std::future<std::vector<TranslationResult>> post(std::unique_ptr<Job> job);
    void work(Replica& replica);

    std::shared_ptr<const Model> model_;
    std::vector<std::unique_ptr<Replica>> replicas_;
    std::size_t threads_per_replica_ = 1;
    std::size_t queue_capacity_ = 0;  // 0: unbounded
    std::mutex mutex_;
    std::condition_variable job_available_;
    std::condition_variable space_available_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool closed_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace ctranslate2::engine
