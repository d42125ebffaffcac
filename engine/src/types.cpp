/*
 * Converts devices and compute types to and from their text names. Parsing accepts exact,
 * case-sensitive names and throws std::invalid_argument for others, while the conversions to text
 * do not throw on an unknown value but fall back to a fixed name.
 */
#include <stdexcept>
#include <string>

#include "ctranslate2/devices.h"
#include "ctranslate2/types.h"

namespace ctranslate2 {

Device str_to_device(const std::string& device) {
    if (device == "cpu")
        return Device::CPU;
    // Parsing succeeds for "cuda" even though TranslatorPool refuses that device later.
    if (device == "cuda")
        return Device::CUDA;
    throw std::invalid_argument("unsupported device " + device);
}

std::string device_to_str(Device device) {
    return device == Device::CUDA ? "cuda" : "cpu";
}

std::string device_to_str(Device device, int index) {
    // Device::CPU with index 0 gives "cpu:0".
    return device_to_str(device) + ":" + std::to_string(index);
}

ComputeType str_to_compute_type(const std::string& compute_type) {
    static constexpr struct {
        const char* name;
        ComputeType type;
    } names[] = {
        {"default", ComputeType::DEFAULT},
        {"auto", ComputeType::AUTO},
        {"float32", ComputeType::FLOAT32},
        {"int8", ComputeType::INT8},
        {"int8_float32", ComputeType::INT8_FLOAT32},
        {"int8_float16", ComputeType::INT8_FLOAT16},
        {"int8_bfloat16", ComputeType::INT8_BFLOAT16},
        {"int16", ComputeType::INT16},
        {"float16", ComputeType::FLOAT16},
        {"bfloat16", ComputeType::BFLOAT16},
    };
    // A linear search over the table; "INT8" matches no entry and throws. A new compute type needs
    // an entry here and a case in compute_type_to_str to convert both ways.
    for (const auto& entry : names)
        if (compute_type == entry.name)
            return entry.type;
    throw std::invalid_argument("Invalid compute type: " + compute_type);
}

std::string compute_type_to_str(ComputeType compute_type) {
    switch (compute_type) {
    case ComputeType::DEFAULT: return "default";
    case ComputeType::AUTO: return "auto";
    case ComputeType::FLOAT32: return "float32";
    case ComputeType::INT8: return "int8";
    case ComputeType::INT8_FLOAT32: return "int8_float32";
    case ComputeType::INT8_FLOAT16: return "int8_float16";
    case ComputeType::INT8_BFLOAT16: return "int8_bfloat16";
    case ComputeType::INT16: return "int16";
    case ComputeType::FLOAT16: return "float16";
    case ComputeType::BFLOAT16: return "bfloat16";
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer.
    return "default";
}

}  // namespace ctranslate2
