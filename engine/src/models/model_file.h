#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tensor.h"

namespace ctranslate2::engine {

// The raw content of <model directory>/model.bin, as stored.
struct ModelFile {
    std::uint32_t binary_version = 0;
    std::string spec_name;
    std::uint32_t spec_revision = 1;
    std::vector<std::pair<std::string, Tensor>> variables;
    std::vector<std::pair<std::string, std::string>> aliases;
};

inline constexpr std::uint32_t current_binary_version = 6;
inline constexpr std::uint32_t transformer_spec_revision = 7;

// Called with each variable as soon as it is read, and with the file's header fields; returns true when it has
// taken the tensor, which is then not kept in ModelFile::variables.
using VariableConsumer = std::function<bool(const ModelFile& header, const std::string& name, Tensor& tensor)>;

// Reads the next size bytes of a variable's payload into destination.
using PayloadReader = std::function<void(void* destination, std::size_t size)>;

// Called with each variable's name, shape and type before its payload is read; returns true when it has read the
// whole payload itself (through read) into the tensor, in a layout of its choice.
using PayloadPlacer =
    std::function<bool(const ModelFile& header, const std::string& name, Tensor& tensor, const PayloadReader& read)>;

// Reads and validates the header and records of model.bin; throws with the engine's load messages.
ModelFile read_model_file(const std::string& model_path, const VariableConsumer& consume = {},
                          const PayloadPlacer& place = {});

}  // namespace ctranslate2::engine
