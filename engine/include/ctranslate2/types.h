#pragma once

#include <string>

namespace ctranslate2 {

// Numeric precision of a loaded model. DEFAULT keeps what the model file stores (falling back to a type the
// CPU supports); AUTO picks the fastest supported type. On the CPU, INT8 and INT8_FLOAT32 both mean int8
// weights with float32 arithmetic elsewhere, and FLOAT32 means float32 everywhere.
enum class ComputeType {
    DEFAULT,
    AUTO,
    FLOAT32,
    INT8,
    INT8_FLOAT32,
    INT8_FLOAT16,
    INT8_BFLOAT16,
    INT16,
    FLOAT16,
    BFLOAT16,
};

ComputeType str_to_compute_type(const std::string& compute_type);
std::string compute_type_to_str(ComputeType compute_type);

}  // namespace ctranslate2
