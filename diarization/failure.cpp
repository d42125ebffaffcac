/*
 * Maps each failure to the code string that write_error puts into the error frame; the views point
 * at string literals and stay valid.
 */
#include "diarization/failure.h"

namespace halvora::diarization {

std::string_view failure_code(Failure failure) noexcept {
    switch (failure) {
    case Failure::invalid_request: return "invalid_request";
    case Failure::invalid_audio: return "invalid_audio";
    case Failure::model_load_failed: return "model_load_failed";
    case Failure::backend_unavailable: return "backend_unavailable";
    case Failure::incompatible_runtime: return "incompatible_runtime";
    // Failure::inference_failed has no case of its own and lands here.
    default: return "inference_failed";
    }
}

}  // namespace halvora::diarization
