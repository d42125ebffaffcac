/*
 * Forwards the public Translator calls to a TranslatorPool held by pool_, which loads the model,
 * runs the batches and reports errors by throwing. Both translate_batch overloads end in the same
 * pool method and block until the results are ready.
 */
#include "ctranslate2/translator.h"
#include "translator_pool.h"

namespace ctranslate2 {

Translator::Translator(const std::string& model_path, Device device, ComputeType compute_type,
                       std::vector<int> device_indices, bool tensor_parallel, const ReplicaPoolConfig& config)
    : pool_(std::make_unique<engine::TranslatorPool>(model_path, device, compute_type, device_indices, tensor_parallel,
                                                     config)) {}

// Defaulted here because destroying the pool needs the complete type from translator_pool.h. A
// moved-from Translator has no pool and must be assigned a new one before other calls.
Translator::~Translator() = default;
Translator::Translator(Translator&&) noexcept = default;
Translator& Translator::operator=(Translator&&) noexcept = default;

std::vector<TranslationResult> Translator::translate_batch(const std::vector<std::vector<std::string>>& source,
                                                           const TranslationOptions& options,
                                                           std::size_t max_batch_size, BatchType batch_type) {
    // The null pointer tells the pool that no example has a target prefix.
    return pool_->translate(source, nullptr, options, max_batch_size, batch_type);
}

std::vector<TranslationResult> Translator::translate_batch(const std::vector<std::vector<std::string>>& source,
                                                           const std::vector<std::vector<std::string>>& target_prefix,
                                                           const TranslationOptions& options,
                                                           std::size_t max_batch_size, BatchType batch_type) {
    return pool_->translate(source, &target_prefix, options, max_batch_size, batch_type);
}

std::size_t Translator::num_replicas() const {
    return pool_->num_replicas();
}

Device Translator::device() const {
    // Constant because the pool's constructor throws for Device::CUDA.
    return Device::CPU;
}

ComputeType Translator::compute_type() const {
    return pool_->compute_type();
}

}  // namespace ctranslate2
