/*
 * Maps token sequences to encoder states, with all changing data kept in the caller's workspace
 * and output.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "layers/stack.h"
#include "models/transformer_weights.h"
#include "workspace.h"

namespace ctranslate2::engine {

class Encoder {
public:
    explicit Encoder(const StackWeights& weights) : weights_(weights) {}

    // ids: one non-empty id sequence per example.
    void forward(const std::vector<std::vector<std::size_t>>& ids, Workspace& workspace, EncoderOutput& output) const;

private:
    // Held by reference: the weights must outlive the encoder.
    const StackWeights& weights_;
};

}  // namespace ctranslate2::engine
