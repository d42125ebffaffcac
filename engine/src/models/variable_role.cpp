/*
 * Sorts a variable into a role by its name alone; the suffix test comes first, so a name ending in
 * "weight" is never a scale.
 */
#include "models/variable_role.h"

namespace ctranslate2::engine {

VariableRole variable_role(std::string_view name) {
    if (name.ends_with("weight"))
        return name.find("embeddings") == std::string_view::npos ? VariableRole::linear_weight
                                                                 : VariableRole::embedding;
    if (name.find("_scale") != std::string_view::npos)
        return VariableRole::scale;
    return VariableRole::other;
}

}  // namespace ctranslate2::engine
