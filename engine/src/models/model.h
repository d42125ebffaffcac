#pragma once

#include <memory>
#include <string>

#include "models/model_loader.h"
#include "models/transformer_weights.h"

namespace ctranslate2::engine {

// An immutable loaded model shared by every replica.
struct Model {
    LoadedModel loaded;
    TransformerWeights weights;

    static std::shared_ptr<const Model> load(const std::string& path, ComputeType compute_type,
                                             std::size_t threads = 1);
};

}  // namespace ctranslate2::engine
