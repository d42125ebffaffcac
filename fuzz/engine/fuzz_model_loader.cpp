// Loads a model directory made from one input: byte 0 chooses the compute type (bits 0-1: default,
// int8, float32, int8_float32) and the vocabulary format (bit 2: shared_vocabulary.txt instead of
// .json); bytes 1-2 and 3-4 are the little-endian sizes of config.json and of the vocabulary, which
// follow in that order; the rest is model.bin. Every input must be loaded or refused with a
// std::exception carrying a message; anything else (a crash, an out-of-bounds access, an allocation
// that a size field drove past what the file holds) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "ctranslate2/logging.h"
#include "models/model_loader.h"
#include "temporary_directory.h"

namespace {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t take_size(std::string_view& bytes) {
    if (bytes.size() < 2) {
        return 0;
    }
    const std::size_t size =
        std::size_t{static_cast<unsigned char>(bytes[0])} | std::size_t{static_cast<unsigned char>(bytes[1])} << 8;
    bytes.remove_prefix(2);
    return size;
}

std::string_view take(std::string_view& bytes, std::size_t size) {
    const std::string_view part = bytes.substr(0, size);
    bytes.remove_prefix(part.size());
    return part;
}

}  // namespace

// The engine's warnings about converted compute types would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ctranslate2::set_log_level(ctranslate2::LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ctranslate2::ComputeType;
    static const halvora::support::TemporaryDirectory directory;
    if (size == 0) {
        return 0;
    }
    constexpr ComputeType compute_types[] = {ComputeType::DEFAULT, ComputeType::INT8, ComputeType::FLOAT32,
                                             ComputeType::INT8_FLOAT32};
    const ComputeType compute_type = compute_types[data[0] & 3];
    const bool text_vocabulary = (data[0] & 4) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t config_size = take_size(bytes);
    const std::size_t vocabulary_size = take_size(bytes);
    const std::string_view config = take(bytes, config_size);
    const std::string_view vocabulary = take(bytes, vocabulary_size);

    std::filesystem::remove(directory / "shared_vocabulary.json");
    std::filesystem::remove(directory / "shared_vocabulary.txt");
    write_file(directory / "config.json", config);
    write_file(directory / (text_vocabulary ? "shared_vocabulary.txt" : "shared_vocabulary.json"), vocabulary);
    write_file(directory / "model.bin", bytes);
    try {
        const ctranslate2::engine::LoadedModel model =
            ctranslate2::engine::load_model(directory.string(), compute_type);
    } catch (const std::exception& failure) {
        if (std::string_view(failure.what()).empty()) {
            std::abort();
        }
    }
    return 0;
}
