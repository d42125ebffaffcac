#pragma once

#include <string_view>

namespace ctranslate2::engine {

// What a variable of model.bin is, decided from its name alone as the converters name them.
enum class VariableRole {
    linear_weight,  // ".../weight" of a linear layer: quantized, packed, with a compensation under int8
    embedding,      // ".../weight" under an "embeddings" scope: quantized, read by rows
    scale,          // a name containing "_scale": quantization multipliers and scale attributes, never converted
    other,          // biases, norms, position tables, attributes
};

VariableRole variable_role(std::string_view name);

// Whether a tensor of that name is stored in the weight type of the compute type (int8 or float32).
inline bool is_weight(VariableRole role) {
    return role == VariableRole::linear_weight || role == VariableRole::embedding;
}

}  // namespace ctranslate2::engine
