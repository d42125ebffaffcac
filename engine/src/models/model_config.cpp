/*
 * Builds the model's configuration from config.json and, for binary versions below 6, from
 * attributes stored among the variables. The merged JSON is kept, so flags can be looked up later,
 * while the tokens are extracted at once.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "models/model_config.h"

namespace ctranslate2::engine {
namespace {

// A file that cannot be opened gives a null JSON value, which turns into an object on the first
// keyed access. A file that opens but holds malformed JSON throws.
nlohmann::json read_config_file(const std::string& model_path) {
    const std::filesystem::path path = std::filesystem::path(model_path) / "config.json";
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return nlohmann::json();
    std::ostringstream content;
    content << stream.rdbuf();
    return nlohmann::json::parse(content.str());
}

// Old model files keep the special tokens and flags as attributes; they override config.json.
void apply_legacy_attributes(nlohmann::json& config, const VariableStore& variables) {
    config["unk_token"] = variables.string_attribute("unk_token").value_or("<unk>");
    config["bos_token"] = variables.string_attribute("bos_token").value_or("<s>");
    config["eos_token"] = variables.string_attribute("eos_token").value_or("</s>");
    config["add_source_bos"] = variables.scalar_or("with_source_bos", 0) != 0;
    config["add_source_eos"] = variables.scalar_or("with_source_eos", 0) != 0;
    // User-supplied start tokens win and leave the start token null. Otherwise with_target_bos,
    // taken as 1 when absent, selects the BOS token, and 0 selects EOS. This runs after both
    // tokens are set because it copies them.
    if (variables.scalar_or("user_decoder_start_tokens", 0) != 0)
        config["decoder_start_token"] = nullptr;
    else if (variables.scalar_or("with_target_bos", 1) != 0)
        config["decoder_start_token"] = config["bos_token"];
    else
        config["decoder_start_token"] = config["eos_token"];
}

}  // namespace

bool ModelConfig::flag(const char* key) const {
    const auto found = json.is_object() ? json.find(key) : json.end();
    // A missing key yields null, and get<bool> then throws a type error instead of defaulting to
    // false.
    const nlohmann::json& value = found == json.end() ? nlohmann::json() : *found;
    return value.get<bool>();
}

ModelConfig load_model_config(const std::string& model_path, std::uint32_t binary_version,
                              const VariableStore& variables) {
    ModelConfig config;
    config.json = read_config_file(model_path);
    if (binary_version < 6)
        apply_legacy_attributes(config.json, variables);
    nlohmann::json& json = config.json;
    // These three tokens are required: operator[] inserts null for a missing key, and converting
    // null to a string throws.
    config.unk_token = json["unk_token"].get<std::string>();
    config.bos_token = json["bos_token"].get<std::string>();
    config.eos_token = json["eos_token"].get<std::string>();
    const nlohmann::json& start = json["decoder_start_token"];
    // Null and missing look the same here, and both leave the optional empty.
    if (!start.is_null())
        config.decoder_start_token = start.get<std::string>();
    const nlohmann::json& epsilon = json["layer_norm_epsilon"];
    if (!epsilon.is_null())
        config.layer_norm_epsilon = epsilon.get<float>();
    return config;
}

}  // namespace ctranslate2::engine
