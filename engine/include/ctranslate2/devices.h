#pragma once

#include <string>

namespace ctranslate2 {

// Devices a model can run on. This engine runs on the CPU only; CUDA is refused at construction.
enum class Device { CPU, CUDA };

Device str_to_device(const std::string& device);
std::string device_to_str(Device device);
std::string device_to_str(Device device, int index);

}  // namespace ctranslate2
