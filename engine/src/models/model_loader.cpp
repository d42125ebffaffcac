/*
 * Turns a model directory into a LoadedModel whose weights are either float32 or int8 with per-row
 * scales. While the file is read, two callbacks may take work early: one converts float weights
 * when the request already fixes the compute type, the other packs int8 matrices directly. What
 * remains in the ModelFile is then converted in one pass, after which aliases, compensations, the
 * configuration and the vocabularies are added in that order. The order matters, because aliases
 * point at converted variables, compensations are attached by walking the finished store, and the
 * vocabularies need the configuration's unknown token.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "cpu/half_float.h"
#include "cpu/packed_int8.h"
#include "cpu/quantization.h"
#include "log.h"
#include "models/model_file.h"
#include "models/model_loader.h"
#include "models/packed_weight_reader.h"
#include "models/variable_role.h"

namespace ctranslate2::engine {
namespace {

bool is_float_type(DataType type) {
    return type == DataType::Float32 || type == DataType::Float16 || type == DataType::BFloat16;
}

// Goes by the name's role and the shape alone, so a weight already stored as int8 or int16 counts
// as well; callers that need a float weight test the type themselves.
bool is_quantizable(const std::string& name, const Tensor& tensor) {
    return !tensor.is_scalar() && is_weight(variable_role(name));
}

// Scans linearly by exact name. A tensor whose data was moved into the store stays listed, so the
// conversion must copy, not move, the scales it looks up here later.
const Tensor* find_variable(const ModelFile& file, const std::string& name) {
    for (const auto& [variable, tensor] : file.variables)
        if (variable == name)
            return &tensor;
    return nullptr;
}

// Infers the type from the first non-scalar weight and the first other float variable that is not
// a scale. For example, an int8 weight and a float16 variable of another role give INT8_FLOAT16,
// while an int16 weight gives INT16 whatever the float type is.
ComputeType saved_compute_type(const ModelFile& file) {
    DataType weight_type = DataType::Float32;
    DataType float_type = DataType::Float32;
    bool weight_seen = false;
    bool float_seen = false;
    for (const auto& [name, tensor] : file.variables) {
        if (tensor.is_scalar())
            continue;
        if (is_quantizable(name, tensor)) {
            // Later weights do not change the answer. The placer in load_model follows the same
            // first-weight rule while reading, so a matrix it has packed is not sent to the float
            // conversion, which expects row-major values.
            if (!weight_seen)
                weight_type = tensor.dtype;
            weight_seen = true;
        } else if (variable_role(name) != VariableRole::scale && is_float_type(tensor.dtype) && !float_seen) {
            float_type = tensor.dtype;
            float_seen = true;
        }
    }
    if (weight_type == DataType::Int16)
        return ComputeType::INT16;
    if (weight_type == DataType::Int8) {
        if (float_type == DataType::Float16)
            return ComputeType::INT8_FLOAT16;
        if (float_type == DataType::BFloat16)
            return ComputeType::INT8_BFLOAT16;
        return ComputeType::INT8_FLOAT32;
    }
    if (weight_type == DataType::Float16)
        return ComputeType::FLOAT16;
    if (weight_type == DataType::BFloat16)
        return ComputeType::BFLOAT16;
    return ComputeType::FLOAT32;
}

bool supported_on_cpu(ComputeType type) {
    return type == ComputeType::FLOAT32 || type == ComputeType::INT8_FLOAT32;
}

std::string unsupported_message(ComputeType type) {
    const std::string name = compute_type_to_str(type);
    return "Requested " + name + " compute type, but the target device or backend do not support efficient " + name +
           " computation.";
}

// Integer elements come back as the raw stored numbers, so quantized weights still have to be
// divided by their scale, which weight_values does.
std::vector<float> to_float(const Tensor& tensor) {
    if (tensor.dtype == DataType::Float32)
        return std::vector<float>(tensor.data<float>(), tensor.data<float>() + tensor.size());
    std::vector<float> values(tensor.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = tensor.element_as_float(i);
    return values;
}

Tensor float_tensor(const std::vector<std::size_t>& shape, const std::vector<float>& values) {
    Tensor tensor = Tensor::make(DataType::Float32, shape);
    std::copy(values.begin(), values.end(), tensor.data<float>());
    return tensor;
}

// The multipliers of an int8 weight: one per row, or (when a single one may serve) one for all rows.
const Tensor& int8_scale(const ModelFile& file, const std::string& name, std::size_t rows, bool single_allowed) {
    const Tensor* scale = find_variable(file, name + "_scale");
    if (scale == nullptr)
        throw std::runtime_error("variable " + name + "_scale not found");
    if (scale->size() != rows && !(single_allowed && scale->size() == 1))
        throw std::runtime_error("variable " + name + "_scale has " + std::to_string(scale->size()) + " values for " +
                                 std::to_string(rows) + " rows");
    return *scale;
}

// Real-valued weights of a stored (possibly quantized) weight tensor.
std::vector<float> weight_values(const ModelFile& file, const std::string& name, const Tensor& tensor) {
    std::vector<float> values = to_float(tensor);
    if (tensor.dtype == DataType::Int8) {
        const Tensor& scale = int8_scale(file, name, tensor.rows(), true);
        const std::size_t cols = tensor.row_size();
        for (std::size_t row = 0; row < tensor.rows(); ++row) {
            // Scales map real values to stored integers, so reading back divides: a stored 64 with
            // scale 128 gives 0.5. A single scale serves all rows.
            const float inverse = 1.0f / scale.element_as_float(scale.size() == 1 ? 0 : row);
            for (std::size_t k = 0; k < cols; ++k)
                values[row * cols + k] *= inverse;
        }
    } else if (tensor.dtype == DataType::Int16) {
        const Tensor* scale = find_variable(file, name + "_scale");
        if (scale != nullptr && scale->size() == 0)
            throw std::runtime_error("variable " + name + "_scale is empty");
        // An int16 weight uses one scale for the whole tensor, and 1000 is assumed when none is
        // stored, so a stored 250 becomes 0.25.
        const float inverse = 1.0f / (scale == nullptr ? 1000.0f : scale->element_as_float(0));
        for (float& value : values)
            value *= inverse;
    }
    return values;
}

// Stores an int8 weight, a matrix in the layout of the integer products.
void insert_int8_weight(const std::string& name, Tensor weight, VariableStore& store) {
    // A matrix that the placer packed during reading arrives as Int8Panels and must not be packed
    // twice; weights with other than two dimensions stay as they are.
    if (weight.shape.size() == 2 && weight.layout == Layout::RowMajor)
        pack_int8_tensor(weight);
    store.insert(name, std::make_shared<Tensor>(std::move(weight)));
}

// Stores the per-row int8 quantization of a float weight of the given shape, with its scales.
void insert_quantized(const std::string& name, const float* values, const std::vector<std::size_t>& shape,
                      bool round_to_nearest, VariableStore& store) {
    Tensor quantized = Tensor::make(DataType::Int8, shape);
    if (!std::all_of(values, values + quantized.size(), [](float value) { return std::isfinite(value); }))
        throw std::runtime_error("variable " + name + " has values that are not finite");
    Tensor scales = Tensor::make(DataType::Float32, {quantized.rows()});
    quantize_weight_rows(values, quantized.rows(), quantized.row_size(), round_to_nearest,
                         quantized.data<std::int8_t>(), scales.data<float>());
    insert_int8_weight(name, std::move(quantized), store);
    store.insert(name + "_scale", std::make_shared<Tensor>(std::move(scales)));
}

// A weight stored as float32, float16 or bfloat16, converted without a float32 copy when it is float32.
void convert_float_weight(const std::string& name, Tensor& tensor, bool to_int8, bool round_to_nearest,
                          VariableStore& store) {
    if (!to_int8 && tensor.dtype == DataType::Float32) {
        store.insert(name, std::make_shared<Tensor>(std::move(tensor)));
        return;
    }
    std::vector<float> converted;
    const float* values = tensor.data<float>();
    if (tensor.dtype != DataType::Float32) {
        converted = to_float(tensor);
        values = converted.data();
    }
    if (to_int8)
        insert_quantized(name, values, tensor.shape, round_to_nearest, store);
    else
        store.insert(name, std::make_shared<Tensor>(float_tensor(tensor.shape, converted)));
}

// Float weights go the same way as in the early callback of load_model. Integer weights are
// handled here because they may need a scale that stands elsewhere in the file, so the whole file
// must have been read.
void convert_weight(const ModelFile& file, const std::string& name, Tensor& tensor, bool to_int8,
                    VariableStore& store) {
    if (is_float_type(tensor.dtype)) {
        convert_float_weight(name, tensor, to_int8, file.binary_version >= 5, store);
        return;
    }
    if (!to_int8) {
        store.insert(name, std::make_shared<Tensor>(float_tensor(tensor.shape, weight_values(file, name, tensor))));
        return;
    }
    if (tensor.dtype == DataType::Int8) {
        // Kept as stored, the scale is read once per row when the weight is used.
        const Tensor& scale = int8_scale(file, name, tensor.rows(), false);
        insert_int8_weight(name, std::move(tensor), store);
        // The scale belongs to the file, so it is copied and stored as float32; its own entry in
        // the file is then skipped by convert_variables if it comes later.
        store.insert(name + "_scale", std::make_shared<Tensor>(float_tensor(scale.shape, to_float(scale))));
        return;
    }
    // This is the path for int16 weights: they become float first, then int8 with fresh per-row
    // scales. The temporary vector lives until the call returns, so its pointer stays valid.
    insert_quantized(name, weight_values(file, name, tensor).data(), tensor.shape, file.binary_version >= 5, store);
}

// Walks the file in stored order, so a scale can come before or after its weight. Tensors other
// than scales may be moved out, so after this pass the file's variables are no longer fit for
// reading values.
void convert_variables(ModelFile& file, bool to_int8, VariableStore& store) {
    for (auto& [name, tensor] : file.variables) {
        const VariableRole role = variable_role(name);
        if (role == VariableRole::scale && store.contains(name))
            continue;  // already produced together with its weight
        if (is_quantizable(name, tensor)) {
            convert_weight(file, name, tensor, to_int8, store);
        } else if (tensor.is_scalar() || role == VariableRole::scale || tensor.dtype == DataType::Float32 ||
                   !is_float_type(tensor.dtype)) {
            // Scale tensors of int8 weights are still needed by later weights' conversion: copy those.
            if (role == VariableRole::scale)
                store.insert(name, std::make_shared<Tensor>(tensor));
            else
                store.insert(name, std::make_shared<Tensor>(std::move(tensor)));
        } else {
            // Half-precision variables other than weights and scales are widened to float32, as
            // the norms read theirs through float pointers. Scalars keep their stored type, which
            // lets embedding_multiplier tell a float32 value from a flag.
            store.insert(name, std::make_shared<Tensor>(float_tensor(tensor.shape, to_float(tensor))));
        }
    }
}

// The suffixed names are aliased as well, so an int8 weight reached through its alias finds its
// scale too. This runs after the conversion so that scales produced by quantizing are already in
// the store.
void register_aliases(const ModelFile& file, VariableStore& store) {
    for (const auto& [alias, target] : file.aliases) {
        store.alias(alias, target);
        store.alias(alias + "_scale", target + "_scale");
        store.alias(alias + "_zero", target + "_zero");
    }
    // Below revision 5 these attributes may stand without a stack prefix. For example, num_heads
    // is made available as encoder/num_heads and decoder/num_heads, unless the scoped name exists,
    // which then takes precedence.
    if (file.spec_revision < 5) {
        for (const char* attribute :
             {"num_heads", "pre_norm", "activation", "embeddings_merge", "alignment_layer", "alignment_heads"}) {
            for (const char* stack : {"encoder/", "decoder/"}) {
                const std::string scoped = std::string(stack) + attribute;
                if (!store.contains(scoped))
                    store.alias(scoped, attribute);
            }
        }
    }
}

// Compensations of int8 matrices, by the name they were read as, computed while each matrix was read.
using Compensations = std::unordered_map<std::string, std::shared_ptr<const Tensor>>;

// Gives each packed linear weight an entry with the suffix _compensation. Results are keyed by
// tensor address, so names that share one matrix share one result, and values computed during
// reading under one name serve its aliases too.
void add_compensations(VariableStore& store, const Compensations& read) {
    std::unordered_map<const Tensor*, std::shared_ptr<const Tensor>> computed;
    // Names are resolved now rather than while reading, because the tensors moved on their way
    // into the store.
    for (const auto& [name, compensation] : read)
        if (const Tensor* tensor = store.find(name))
            computed[tensor] = compensation;
    std::vector<std::pair<std::string, std::shared_ptr<const Tensor>>> additions;
    for (const auto& [name, tensor] : store.all()) {
        if (variable_role(name) != VariableRole::linear_weight || tensor->layout != Layout::Int8Panels)
            continue;
        // A null entry means the matrix was packed after reading, for example quantized from
        // float, so its compensation is computed here from the packed data.
        auto& compensation = computed[tensor.get()];
        if (!compensation) {
            Tensor values = Tensor::make(DataType::Int32, {weight_compensation_size(tensor->rows())});
            weight_compensation(tensor->data<std::int8_t>(), tensor->rows(), tensor->row_size(),
                                values.data<std::int32_t>());
            compensation = std::make_shared<Tensor>(std::move(values));
        }
        additions.emplace_back(name + "_compensation", compensation);
    }
    for (auto& [name, tensor] : additions)
        store.insert(name, std::move(tensor));
}

// Prefers .json over .txt when both exist and returns null when neither does, which leaves the
// choice of fallback or error to the caller.
std::shared_ptr<const Vocabulary> load_vocabulary(const std::filesystem::path& directory, const std::string& base,
                                                  const std::string& unk_token) {
    for (const char* extension : {".json", ".txt"}) {
        const auto path = directory / (base + extension);
        if (std::filesystem::exists(path))
            return std::make_shared<Vocabulary>(read_vocabulary_file(path.string()), unk_token);
    }
    return nullptr;
}

// A shared vocabulary wins over separate files, and one object then serves both sides. Otherwise
// both sides are required, the source also being accepted as source_1_vocabulary. model.path and
// model.config must be set beforehand.
void load_vocabularies(LoadedModel& model) {
    const std::filesystem::path directory(model.path);
    const std::string& unk = model.config.unk_token;
    if (auto shared = load_vocabulary(directory, "shared_vocabulary", unk)) {
        model.source_vocabulary = shared;
        model.target_vocabulary = shared;
        return;
    }
    model.target_vocabulary = load_vocabulary(directory, "target_vocabulary", unk);
    if (!model.target_vocabulary)
        throw std::runtime_error("Cannot load the target vocabulary from the model directory");
    model.source_vocabulary = load_vocabulary(directory, "source_vocabulary", unk);
    if (!model.source_vocabulary)
        model.source_vocabulary = load_vocabulary(directory, "source_1_vocabulary", unk);
    if (!model.source_vocabulary)
        throw std::runtime_error("Cannot load the source vocabulary from the model directory");
}

}  // namespace

// Only DEFAULT looks at saved and may log a warning. A saved FLOAT16 or BFLOAT16 falls back to
// FLOAT32, while INT16, INT8_FLOAT16 and INT8_BFLOAT16 fall back to INT8_FLOAT32. Other
// unsupported requests throw.
ComputeType resolve_compute_type(ComputeType requested, ComputeType saved) {
    switch (requested) {
    case ComputeType::FLOAT32:
    case ComputeType::INT8_FLOAT32: return requested;
    case ComputeType::AUTO:
    case ComputeType::INT8: return ComputeType::INT8_FLOAT32;
    case ComputeType::DEFAULT: {
        if (supported_on_cpu(saved))
            return saved;
        const ComputeType fallback = (saved == ComputeType::FLOAT16 || saved == ComputeType::BFLOAT16)
                                         ? ComputeType::FLOAT32
                                         : ComputeType::INT8_FLOAT32;
        log(LogLevel::Warning, "The compute type inferred from the saved model is " + compute_type_to_str(saved) +
                                   ", but the target device or backend do not support efficient " +
                                   compute_type_to_str(saved) +
                                   " computation. The model weights have been automatically converted to use the " +
                                   compute_type_to_str(fallback) + " compute type instead.");
        return fallback;
    }
    default: throw std::invalid_argument(unsupported_message(requested));
    }
}

LoadedModel load_model(const std::string& model_path, ComputeType requested, std::size_t threads) {
    if (!supported_on_cpu(requested) && requested != ComputeType::DEFAULT && requested != ComputeType::AUTO &&
        requested != ComputeType::INT8)
        throw std::invalid_argument(unsupported_message(requested));
    LoadedModel model;
    // Unless the compute type depends on the stored types, float weights are converted as they are read, so
    // that the file's float32 copy of a weight is released before the next one is read.
    VariableConsumer consume;
    if (requested != ComputeType::DEFAULT) {
        // These requests do not depend on the saved type, so the second argument has no effect.
        // The type must be set before reading, since both callbacks look at it.
        model.compute_type = resolve_compute_type(requested, ComputeType::FLOAT32);
        consume = [&model](const ModelFile& header, const std::string& name, Tensor& tensor) {
            // Integer weights are left in the file structure, because their scale may not have
            // been read yet.
            if (!is_quantizable(name, tensor) || !is_float_type(tensor.dtype))
                return false;
            convert_float_weight(name, tensor, model.compute_type == ComputeType::INT8_FLOAT32,
                                 header.binary_version >= 5, model.variables);
            return true;
        };
    }
    // Int8 matrices go straight into the packed layout as they are read when the compute type is int8: requested,
    // or (for the saved type) when the file's first weight is int8, which makes the saved type an int8 one.
    std::optional<DataType> first_weight_type;
    Compensations compensations;
    ThreadPool pool(threads);
    const PayloadPlacer place = [&](const ModelFile&, const std::string& name, Tensor& tensor,
                                    const PayloadReader& read) {
        if (!is_quantizable(name, tensor))
            return false;
        if (!first_weight_type)
            first_weight_type = tensor.dtype;
        const bool int8_compute = requested == ComputeType::DEFAULT ? *first_weight_type == DataType::Int8
                                                                    : model.compute_type == ComputeType::INT8_FLOAT32;
        if (!int8_compute || tensor.dtype != DataType::Int8 || tensor.shape.size() != 2)
            return false;
        Tensor compensation = Tensor::make(DataType::Int32, {weight_compensation_size(tensor.rows())});
        read_packed_int8(tensor, read, {.compensation = compensation.data<std::int32_t>(), .pool = &pool});
        compensations[name] = std::make_shared<Tensor>(std::move(compensation));
        return true;
    };
    ModelFile file = read_model_file(model_path, consume, place);
    model.path = model_path;
    model.binary_version = file.binary_version;
    model.spec_revision = file.spec_revision;
    model.spec_name = file.spec_name;
    // With DEFAULT no consumer was set, so file.variables still holds every variable and the saved
    // type can be judged in full.
    if (requested == ComputeType::DEFAULT)
        model.compute_type = resolve_compute_type(requested, saved_compute_type(file));
    const bool to_int8 = model.compute_type == ComputeType::INT8_FLOAT32;
    convert_variables(file, to_int8, model.variables);
    register_aliases(file, model.variables);
    if (to_int8)
        add_compensations(model.variables, compensations);
    model.config = load_model_config(model_path, file.binary_version, model.variables);
    load_vocabularies(model);
    return model;
}

}  // namespace ctranslate2::engine
