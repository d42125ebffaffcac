/*
 * Reads and converts the variables first, then builds the weight structures from the copy already
 * held in the shared object.
 */
#include "models/model.h"

namespace ctranslate2::engine {

std::shared_ptr<const Model> Model::load(const std::string& path, ComputeType compute_type, std::size_t threads) {
    auto model = std::make_shared<Model>();
    model->loaded = load_model(path, compute_type, threads);
    model->weights = build_transformer_weights(model->loaded);
    return model;
}

}  // namespace ctranslate2::engine
