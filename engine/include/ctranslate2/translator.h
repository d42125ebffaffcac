#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ctranslate2/batch_reader.h"
#include "ctranslate2/devices.h"
#include "ctranslate2/logging.h"
#include "ctranslate2/replica_pool.h"
#include "ctranslate2/translation.h"
#include "ctranslate2/types.h"

namespace ctranslate2 {

namespace engine {
class TranslatorPool;
}

// Loads an encoder-decoder model directory and translates token sequences with beam search.
// translate_batch may be called from many threads at once: calls are queued and each replica runs one
// batch at a time, with intra-op parallelism inside the batch.
class Translator {
public:
    explicit Translator(const std::string& model_path, Device device = Device::CPU,
                        ComputeType compute_type = ComputeType::DEFAULT, std::vector<int> device_indices = {0},
                        bool tensor_parallel = false, const ReplicaPoolConfig& config = {});
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;
    Translator(Translator&&) noexcept;
    Translator& operator=(Translator&&) noexcept;

    std::vector<TranslationResult> translate_batch(const std::vector<std::vector<std::string>>& source,
                                                   const TranslationOptions& options = TranslationOptions(),
                                                   std::size_t max_batch_size = 0,
                                                   BatchType batch_type = BatchType::Examples);

    std::vector<TranslationResult> translate_batch(const std::vector<std::vector<std::string>>& source,
                                                   const std::vector<std::vector<std::string>>& target_prefix,
                                                   const TranslationOptions& options = TranslationOptions(),
                                                   std::size_t max_batch_size = 0,
                                                   BatchType batch_type = BatchType::Examples);

    std::size_t num_replicas() const;
    Device device() const;
    ComputeType compute_type() const;

private:
    std::unique_ptr<engine::TranslatorPool> pool_;
};

}  // namespace ctranslate2
