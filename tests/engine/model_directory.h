#pragma once

#include <filesystem>
#include <string>

#include "ctranslate2/types.h"
#include "models/model_file.h"
#include "temporary_directory.h"

namespace halvora::engine_test {

using halvora::support::TemporaryDirectory;

// Serializes a model file in the layout of its binary version (2 to 6).
std::string encode_model_file(const ctranslate2::engine::ModelFile& file);

// A test-case name made of a model name and a compute type, with every non-alphanumeric byte as '_'.
std::string case_name(const std::string& model, ctranslate2::ComputeType compute);

void write_text(const std::filesystem::path& path, const std::string& content);

// Copies a committed test model into directory (config, vocabularies and model.bin).
void copy_model(const std::string& name, const std::filesystem::path& directory);

}  // namespace halvora::engine_test
