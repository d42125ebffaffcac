#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ctranslate2/types.h"
#include "models/model_config.h"
#include "models/variable_store.h"
#include "models/vocabulary.h"

namespace ctranslate2::engine {

// A model directory after reading and converting every variable for the effective compute type
// (FLOAT32, or INT8_FLOAT32 meaning int8 weights with per-row scales and compensations).
struct LoadedModel {
    std::string path;
    std::uint32_t binary_version = 0;
    std::uint32_t spec_revision = 0;
    std::string spec_name;
    ComputeType compute_type = ComputeType::FLOAT32;
    VariableStore variables;
    ModelConfig config;
    std::shared_ptr<const Vocabulary> source_vocabulary;
    std::shared_ptr<const Vocabulary> target_vocabulary;
};

// The compute type used on the CPU for a request, given what the model file stores.
ComputeType resolve_compute_type(ComputeType requested, ComputeType saved);

// threads: how many threads (the caller's included) pack the int8 matrices as they are read.
LoadedModel load_model(const std::string& model_path, ComputeType requested, std::size_t threads = 1);

}  // namespace ctranslate2::engine
