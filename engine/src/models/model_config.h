#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "models/variable_store.h"

namespace ctranslate2::engine {

// Special tokens and input options of a model (config.json, or attributes of old model files).
struct ModelConfig {
    nlohmann::json json;
    std::string unk_token;
    std::string bos_token;
    std::string eos_token;
    std::optional<std::string> decoder_start_token;
    std::optional<float> layer_norm_epsilon;

    // Read when sources are converted, so that a missing key fails the first translation, not the load.
    bool add_source_bos() const { return flag("add_source_bos"); }
    bool add_source_eos() const { return flag("add_source_eos"); }

private:
    bool flag(const char* key) const;
};

ModelConfig load_model_config(const std::string& model_path, std::uint32_t binary_version,
                              const VariableStore& variables);

}  // namespace ctranslate2::engine
