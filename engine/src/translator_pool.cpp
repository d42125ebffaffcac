/*
 * Turns one translate call into batch jobs that worker threads run in parallel, then puts the
 * results back in the caller's order. The constructor checks its arguments, loads one model that
 * the replicas share, and starts a thread per replica. From then on callers and workers meet only
 * at the queue, guarded by mutex_, with one condition variable for waiting workers and one for
 * callers held up by a full queue. Results and exceptions come back through each job's promise.
 */
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>

#include <omp.h>

#include "cpu/cpu_isa.h"
#include "log.h"
#include "models/model_file.h"
#include "translator_pool.h"

namespace ctranslate2::engine {

// An OMP_NUM_THREADS value that atoi reads as zero or less, such as plain text, counts as unset.
std::size_t resolve_thread_count(std::size_t requested) {
    if (requested > 0)
        return requested;
    if (const char* text = std::getenv("OMP_NUM_THREADS"); text != nullptr && std::atoi(text) > 0)
        return static_cast<std::size_t>(std::atoi(text));
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which gives 4 here.
    return hardware == 0 ? 4 : std::min<std::size_t>(4, hardware);
}

std::vector<std::vector<std::size_t>> make_batches(const std::vector<std::vector<std::string>>& source,
                                                   std::size_t max_batch_size, BatchType batch_type) {
    std::vector<std::size_t> order(source.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices leaves source untouched and lets translate map results back. Lengths 3, 9, 5
    // give the order 1, 2, 0; equal lengths keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return source[a].size() > source[b].size(); });
    if (max_batch_size == 0)
        return {order};
    std::vector<std::vector<std::size_t>> batches;
    std::vector<std::size_t> current;
    std::size_t longest = 0;
    for (std::size_t index : order) {
        // An empty example counts as one token, so it still adds to the cost of a batch.
        const std::size_t length = std::max<std::size_t>(source[index].size(), 1);
        const std::size_t new_longest = std::max(longest, length);
        // The token cost is that of a padded rectangle: longest length times number of examples.
        // With lengths 5, 3, 3 and a limit of 10, the first two cost 5 * 2 = 10 and fit; a third
        // would cost 15, so it starts a new batch.
        const std::size_t cost =
            batch_type == BatchType::Examples ? current.size() + 1 : new_longest * (current.size() + 1);
        // An example that exceeds the limit by itself still gets a batch of its own, because an
        // empty batch accepts anything.
        if (!current.empty() && cost > max_batch_size) {
            batches.push_back(std::move(current));
            current.clear();
            longest = 0;
        }
        current.push_back(index);
        longest = std::max(longest, length);
    }
    if (!current.empty())
        batches.push_back(std::move(current));
    return batches;
}

TranslatorPool::TranslatorPool(const std::string& model_path, Device device, ComputeType compute_type,
                               const std::vector<int>& device_indices, bool tensor_parallel,
                               const ReplicaPoolConfig& config) {
    if (device == Device::CUDA)
        throw std::runtime_error("unsupported device Device::CUDA");
    if (tensor_parallel)
        throw std::invalid_argument("Tensor parallelism is not supported by this engine");
    if (device_indices.empty())
        throw std::invalid_argument("At least one device index is required");
    // Index 0 may be repeated: {0, 0} makes two replicas on the same CPU.
    for (int index : device_indices)
        if (index != 0)
            throw std::invalid_argument("Invalid CPU device index: " + std::to_string(index));
    threads_per_replica_ = resolve_thread_count(config.num_threads_per_replica);

    // A mistyped instruction set limit fails here rather than being ignored.
    cpu_isa_limit_from_environment();
    // As many threads as a replica has read the model, on a pool of their own that ends with the load.
    model_ = Model::load(model_path, compute_type, threads_per_replica_);
    log(LogLevel::Info, "Loaded model " + model_path + " on device cpu:0");
    log(LogLevel::Info, " - Selected CPU instruction set: " + std::string(cpu_isa_name(cpu_isa())));
    log(LogLevel::Info, " - Binary version: " + std::to_string(model_->loaded.binary_version));
    log(LogLevel::Info, " - Model specification revision: " + std::to_string(model_->loaded.spec_revision));
    log(LogLevel::Info, " - Selected compute type: " + compute_type_to_str(model_->loaded.compute_type));

    // By default four batches may wait per replica, so two replicas give a capacity of 8. A
    // negative setting leaves queue_capacity_ at 0.
    if (config.max_queued_batches == 0)
        queue_capacity_ = 4 * device_indices.size();
    else if (config.max_queued_batches > 0)
        queue_capacity_ = static_cast<std::size_t>(config.max_queued_batches);
    for (std::size_t i = 0; i < device_indices.size(); ++i)
        replicas_.push_back(std::make_unique<Replica>(model_, threads_per_replica_));
    // Each thread keeps a reference to an element of replicas_, so that vector must be complete
    // before the first thread starts and must not grow afterwards.
    for (auto& replica : replicas_)
        workers_.emplace_back([this, &replica] { work(*replica); });
}

TranslatorPool::~TranslatorPool() {
    {
        // Setting closed_ under the mutex keeps a worker from missing the wake-up between testing
        // its condition and going to sleep.
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    job_available_.notify_all();
    space_available_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

std::future<std::vector<TranslationResult>> TranslatorPool::post(std::unique_ptr<Job> job) {
    // The future must be taken before the job is queued, since a worker may finish and destroy the
    // job at any moment after that.
    auto future = job->promise.get_future();
    std::unique_lock lock(mutex_);
    space_available_.wait(lock, [this] { return queue_capacity_ == 0 || queue_.size() < queue_capacity_; });
    queue_.push_back(std::move(job));
    lock.unlock();
    job_available_.notify_one();
    return future;
}

void TranslatorPool::work(Replica& replica) {
    // The replica parallelises on its own threads; oneDNN must not open OpenMP regions from this one.
    omp_set_num_threads(1);
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            job_available_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            // An empty queue after the wait means closed_ is set. Jobs still queued at shutdown
            // are run first, so the destructor waits for them.
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        space_available_.notify_one();
        try {
            job->promise.set_value(replica.translate(job->examples, job->options));
        } catch (...) {
            // A failed batch reaches its caller through the future, and the worker goes on to the
            // next job.
            job->promise.set_exception(std::current_exception());
        }
    }
}

std::vector<TranslationResult> TranslatorPool::translate(const std::vector<std::vector<std::string>>& source,
                                                         const std::vector<std::vector<std::string>>* target_prefix,
                                                         const TranslationOptions& options, std::size_t max_batch_size,
                                                         BatchType batch_type) {
    if (source.empty())
        return {};
    validate_options(options);
    if (target_prefix != nullptr) {
        if (target_prefix->size() < source.size())
            throw std::runtime_error("One input stream has less examples than the others");
        if (std::all_of(target_prefix->begin(), target_prefix->end(), [](const auto& p) { return p.empty(); }))
            target_prefix = nullptr;
    }
    const auto batches = make_batches(source, max_batch_size, batch_type);
    std::vector<std::future<std::vector<TranslationResult>>> futures;
    futures.reserve(batches.size());
    for (const auto& batch : batches) {
        auto job = std::make_unique<Job>();
        job->options = options;
        // The job owns copies of its examples, so it stays valid even if translate leaves early
        // with an exception.
        for (std::size_t index : batch)
            job->examples.push_back(Example{source[index], target_prefix != nullptr ? (*target_prefix)[index]
                                                                                    : std::vector<std::string>{}});
        futures.push_back(post(std::move(job)));
    }
    std::vector<TranslationResult> results(source.size());
    for (std::size_t b = 0; b < batches.size(); ++b) {
        // get blocks until the batch is done and rethrows its exception. With batches {1, 2} and
        // {0}, the first result of the first batch lands in results[1].
        auto batch_results = futures[b].get();
        for (std::size_t i = 0; i < batches[b].size(); ++i)
            results[batches[b][i]] = std::move(batch_results[i]);
    }
    return results;
}

}  // namespace ctranslate2::engine
