/*
 * Keeps tensors by name in an ordered map and reads attributes from them. Required lookups throw
 * on a missing name, while optional ones return null, nullopt or a fallback.
 */
#include <stdexcept>

#include "models/variable_store.h"

namespace ctranslate2::engine {

void VariableStore::insert(const std::string& name, std::shared_ptr<const Tensor> tensor) {
    // Replaces an existing entry of that name; aliases made earlier keep the former tensor.
    tensors_[name] = std::move(tensor);
}

// Copies the target's pointer as it is now, so the target must be inserted first.
void VariableStore::alias(const std::string& alias, const std::string& target) {
    const auto found = tensors_.find(target);
    if (found != tensors_.end())
        tensors_[alias] = found->second;
}

const Tensor* VariableStore::find(const std::string& name) const {
    const auto found = tensors_.find(name);
    return found == tensors_.end() ? nullptr : found->second.get();
}

const Tensor& VariableStore::get(const std::string& name) const {
    const Tensor* tensor = find(name);
    if (tensor == nullptr)
        throw std::out_of_range("variable " + name + " not found");
    return *tensor;
}

std::shared_ptr<const Tensor> VariableStore::shared(const std::string& name) const {
    const auto found = tensors_.find(name);
    if (found == tensors_.end())
        throw std::out_of_range("variable " + name + " not found");
    return found->second;
}

bool VariableStore::has_scope(const std::string& scope) const {
    const std::string prefix = scope + "/";
    // The map is sorted, so the first key not below the prefix decides. The slash keeps scope
    // "layer_1" from matching "layer_10/weight".
    const auto next = tensors_.lower_bound(prefix);
    return next != tensors_.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

std::optional<float> VariableStore::scalar(const std::string& name) const {
    const Tensor* tensor = find(name);
    // An empty tensor counts as missing, since element 0 is read next.
    if (tensor == nullptr || tensor->size() == 0)
        return std::nullopt;
    return tensor->element_as_float(0);
}

float VariableStore::scalar_or(const std::string& name, float fallback) const {
    return scalar(name).value_or(fallback);
}

float VariableStore::required_scalar(const std::string& name) const {
    const auto value = scalar(name);
    if (!value)
        throw std::runtime_error("attribute " + name + " not found");
    return *value;
}

std::optional<std::string> VariableStore::string_attribute(const std::string& name) const {
    const Tensor* tensor = find(name);
    if (tensor == nullptr || tensor->dtype != DataType::Int8)
        return std::nullopt;
    // The length comes from the tensor size, so the bytes need no terminator.
    return std::string(tensor->data<char>(), tensor->size());
}

}  // namespace ctranslate2::engine
