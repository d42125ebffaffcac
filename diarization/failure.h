#pragma once

#include <cstdint>
#include <string_view>

namespace halvora::diarization {

// The failures of the diarization worker, thrown by value. The numbers are fixed: each maps to the
// code of the worker's error frame.
enum class Failure : std::uint32_t {
    invalid_request = 0,
    invalid_audio = 1,
    model_load_failed = 2,
    backend_unavailable = 3,
    incompatible_runtime = 4,
    inference_failed = 5,
};

// The error-frame code of a failure; values outside the table give "inference_failed".
std::string_view failure_code(Failure failure) noexcept;

}  // namespace halvora::diarization
