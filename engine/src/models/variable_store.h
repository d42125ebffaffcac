#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tensor.h"

namespace ctranslate2::engine {

// Named tensors after load-time conversion. Aliases share the tensor object of their target.
class VariableStore {
public:
    void insert(const std::string& name, std::shared_ptr<const Tensor> tensor);
    // Makes alias refer to target's tensor; ignored when the target does not exist.
    void alias(const std::string& alias, const std::string& target);

    const Tensor* find(const std::string& name) const;
    // Throws std::out_of_range "variable <name> not found".
    const Tensor& get(const std::string& name) const;
    std::shared_ptr<const Tensor> shared(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    // Whether any variable name starts with scope + "/".
    bool has_scope(const std::string& scope) const;

    // Scalar attributes, converted from whatever type they are stored in.
    std::optional<float> scalar(const std::string& name) const;
    float scalar_or(const std::string& name, float fallback) const;
    // Throws std::runtime_error "attribute <name> not found".
    float required_scalar(const std::string& name) const;
    // An attribute stored as an int8 array of UTF-8 bytes (old model files).
    std::optional<std::string> string_attribute(const std::string& name) const;

    const std::map<std::string, std::shared_ptr<const Tensor>>& all() const { return tensors_; }

private:
    std::map<std::string, std::shared_ptr<const Tensor>> tensors_;
};

}  // namespace ctranslate2::engine
