/*
 * Maps a loaded model's named variables onto the weight structures of the encoder and the decoder,
 * and refuses variants the engine does not implement. Each stack is filled by composing scopes
 * such as decoder/layer_0/ffn and passing them to helpers for norms, dense layers, attention and
 * feed-forward blocks. This relies on the loader having converted types, registered aliases and
 * added compensations. Tensors are taken from the store through shared pointers, while scalar
 * settings are copied. The norm and embedding methods at the end then run on that data.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include "cpu/packed_int8.h"
#include "layers/row_blocks.h"
#include "models/transformer_weights.h"

namespace ctranslate2::engine {
namespace {

class Builder {
public:
    explicit Builder(const LoadedModel& model) : model_(model), variables_(model.variables) {}

    // The stacks come first because the check needs the decoder's layers, of which the first alone
    // is tested for cross-attention. output_scale is optional and stays unset when
    // decoder/scale_outputs is absent.
    TransformerWeights build() {
        TransformerWeights weights;
        build_stack("encoder", weights.encoder);
        build_stack("decoder", weights.decoder);
        if (weights.decoder.layers.empty() || !weights.decoder.layers.front().cross_attention)
            throw std::invalid_argument(
                "The model has no decoder with cross-attention: only encoder-decoder "
                "Transformer models are supported");
        weights.decoder.projection = dense("decoder/projection");
        weights.decoder.output_scale = variables_.scalar("decoder/scale_outputs");
        return weights;
    }

private:
    // An absent variable counts as 0, so a feature is refused only when it is stored with a
    // nonzero value.
    void refuse_if_set(const std::string& name, const char* feature) const {
        if (variables_.scalar_or(name, 0) != 0)
            throw std::invalid_argument(std::string("Unsupported model: ") + feature + " is not implemented");
    }

    void build_stack(const std::string& stack, StackWeights& weights) const {
        const std::string embeddings =
            variables_.contains(stack + "/embeddings_0/weight") ? stack + "/embeddings_0" : stack + "/embeddings";
        if (variables_.contains(stack + "/embeddings_1/weight"))
            throw std::invalid_argument("Unsupported model: multi-feature source embeddings are not implemented");
        // A missing pre_norm counts as 1, so a file without it is accepted as pre-norm.
        if (variables_.scalar_or(stack + "/pre_norm", 1) == 0)
            throw std::invalid_argument("Unsupported model: post-norm Transformer layers are not implemented");
        refuse_if_set(stack + "/alibi", "ALiBi");
        refuse_if_set(stack + "/multi_query_attention", "multi-query attention");
        refuse_if_set(stack + "/start_from_zero_embedding", "start_from_zero_embedding");
        weights.embeddings.table = variables_.shared(embeddings + "/weight");
        if (weights.embeddings.table->dtype == DataType::Int8)
            weights.embeddings.scale = variables_.shared(embeddings + "/weight_scale");
        weights.dim = weights.embeddings.dim();
        weights.embeddings.multiplier = embedding_multiplier(stack, weights.dim);
        weights.activation = activation_from_code(static_cast<int>(variables_.scalar_or(stack + "/activation", 0)));
        if (variables_.contains(stack + "/position_encodings/encodings"))
            weights.positions = variables_.shared(stack + "/position_encodings/encodings");
        if (variables_.has_scope(stack + "/layernorm_embedding"))
            weights.embedding_norm = norm(stack + "/layernorm_embedding");
        if (variables_.has_scope(stack + "/layer_norm"))
            weights.final_norm = norm(stack + "/layer_norm");

        // The relative table is read from layer 0 alone and kept for the whole stack, together
        // with its maximum distance, which is then required. A stack must have this table or
        // absolute positions.
        const std::string relative = stack + "/layer_0/self_attention/relative_attention_bias";
        if (variables_.contains(relative)) {
            weights.relative_table = variables_.shared(relative);
            weights.relative_max_distance = static_cast<std::size_t>(
                variables_.required_scalar(stack + "/layer_0/self_attention/relative_attention_max_distance"));
        } else if (!weights.positions) {
            throw std::invalid_argument("Unsupported model: " + stack +
                                        " has neither a position table nor relative positions");
        }
        if (variables_.has_scope(stack + "/layer_0/self_attention/rotary_dim") ||
            variables_.contains(stack + "/layer_0/self_attention/rotary_dim"))
            throw std::invalid_argument("Unsupported model: rotary embeddings are not implemented");

        const std::size_t heads = num_heads(stack);
        // Layers are counted until the first missing number, so they must run from layer_0 without
        // a gap. cross_attention stays empty where a layer has no attention scope, which build
        // tests on the decoder.
        for (std::size_t i = 0; variables_.has_scope(stack + "/layer_" + std::to_string(i)); ++i) {
            const std::string layer = stack + "/layer_" + std::to_string(i);
            LayerWeights layer_weights;
            layer_weights.self_attention = attention(layer + "/self_attention", heads, weights.dim, false);
            if (variables_.has_scope(layer + "/attention"))
                layer_weights.cross_attention = attention(layer + "/attention", heads, weights.dim, true);
            layer_weights.ffn = feed_forward(layer + "/ffn");
            weights.layers.push_back(std::move(layer_weights));
        }
    }

    // A float32 value is the multiplier itself; another type is a flag choosing between the square
    // root of dim and 1. With dim 512, a missing variable or a nonzero int8 flag gives about 22.6,
    // and a zero flag gives 1.
    float embedding_multiplier(const std::string& stack, std::size_t dim) const {
        const Tensor* scale = variables_.find(stack + "/scale_embeddings");
        if (scale == nullptr)
            scale = variables_.find(stack + "/embeddings/multiply_by_sqrt_depth");
        const float sqrt_dim = std::sqrt(static_cast<float>(dim));
        if (scale == nullptr)
            return sqrt_dim;
        const float value = scale->element_as_float(0);
        if (scale->dtype == DataType::Float32)
            return value;
        return value != 0 ? sqrt_dim : 1.0f;
    }

    // A stored head count wins. Without one the count is 8, or 16 for TransformerBig specs below
    // revision 3.
    std::size_t num_heads(const std::string& stack) const {
        float fallback = 8;
        if (model_.spec_revision < 3 && model_.spec_name == "TransformerBig")
            fallback = 16;
        return static_cast<std::size_t>(variables_.scalar_or(stack + "/num_heads", fallback));
    }

    NormWeights norm(const std::string& scope) const {
        NormWeights weights;
        weights.gamma = variables_.shared(scope + "/gamma");
        if (variables_.contains(scope + "/beta"))
            weights.beta = variables_.shared(scope + "/beta");
        weights.gamma_plus_one = variables_.scalar_or(scope + "/layer_norm_use_residual", 0) != 0;
        // A configured epsilon overrides both defaults, 1e-5 with a beta and 1e-6 without. beta
        // must be set before this line; it also selects layer_norm or rms_norm in apply.
        weights.epsilon = model_.config.layer_norm_epsilon.value_or(weights.beta ? 1e-5f : 1e-6f);
        return weights;
    }

    // Weights are stored as outputs by inputs. An int8 weight must already be packed and come with
    // its scales and compensation, since the integer products work on panels.
    DenseWeights dense(const std::string& scope) const {
        DenseWeights weights;
        weights.weight = variables_.shared(scope + "/weight");
        if (weights.weight->shape.size() != 2)
            throw std::invalid_argument("variable " + scope + "/weight is not a matrix");
        weights.out = weights.weight->shape[0];
        weights.in = weights.weight->shape[1];
        if (weights.is_int8()) {
            if (weights.weight->layout != Layout::Int8Panels)
                throw std::invalid_argument("variable " + scope + "/weight is not packed for the integer products");
            weights.scale = variables_.shared(scope + "/weight_scale");
            weights.compensation = variables_.shared(scope + "/weight_compensation");
        }
        if (variables_.contains(scope + "/bias"))
            weights.bias = variables_.shared(scope + "/bias");
        return weights;
    }

    AttentionWeights attention(const std::string& scope, std::size_t heads, std::size_t dim, bool cross) const {
        AttentionWeights weights;
        weights.norm = norm(scope + "/layer_norm");
        weights.heads = heads;
        weights.input = dense(scope + "/linear_0");
        if (cross) {
            weights.memory = dense(scope + "/linear_1");
            weights.output = dense(scope + "/linear_2");
            weights.inner = weights.input.out;
        } else {
            weights.output = dense(scope + "/linear_1");
            // In self-attention linear_0 produces queries, keys and values side by side, so an
            // output width of 1536 leaves 512 for each, which 8 heads split into 64.
            weights.inner = weights.input.out / 3;
        }
        // The zero test must come first, as it guards this remainder and the division by heads
        // below.
        if (heads == 0 || weights.inner % heads != 0)
            throw std::invalid_argument("Invalid attention layer " + scope + ": width " +
                                        std::to_string(weights.inner) + " is not divisible by " +
                                        std::to_string(heads) + " heads");
        const auto stored_scale = variables_.scalar(scope + "/queries_scale");
        if (stored_scale) {
            weights.query_scale = *stored_scale;
        } else {
            // Without a stored queries_scale, the scale is one over the square root of the head
            // size: dim 512 with 8 heads gives 64 and thus 0.125. A stored head_dim replaces the
            // 64.
            const float head_dim = variables_.scalar_or(scope + "/head_dim", static_cast<float>(dim / heads));
            weights.query_scale = 1.0f / std::sqrt(head_dim);
        }
        weights.relative_bias = !cross && variables_.contains(scope + "/relative_attention_bias");
        return weights;
    }

    FeedForwardWeights feed_forward(const std::string& scope) const {
        FeedForwardWeights weights;
        weights.norm = norm(scope + "/layer_norm");
        weights.input = dense(scope + "/linear_0");
        // linear_0_noact is optional, and gate stays empty without it.
        if (variables_.contains(scope + "/linear_0_noact/weight"))
            weights.gate = dense(scope + "/linear_0_noact");
        weights.output = dense(scope + "/linear_1");
        return weights;
    }

    const LoadedModel& model_;
    const VariableStore& variables_;
};

}  // namespace

// gamma_plus_one matters just for the variant without beta. output needs room for rows times dim()
// values.
void NormWeights::apply(const float* input, std::size_t rows, float* output) const {
    if (beta)
        layer_norm(input, rows, dim(), gamma->data<float>(), beta->data<float>(), epsilon, output);
    else
        rms_norm(input, rows, dim(), gamma->data<float>(), gamma_plus_one, epsilon, output);
}

void NormWeights::apply(const float* input, std::size_t rows, float* output, ThreadPool& pool) const {
    const std::size_t width = dim();
    // Blocks of whole groups of the four rows that layer_norm sums side by side.
    for_row_blocks(pool, rows, width, 4, [&](std::size_t first, std::size_t last) {
        // Blocks cover separate row ranges, so threads write to disjoint parts of output, each
        // through the overload without a pool.
        apply(input + first * width, last - first, output + first * width);
    });
}

// Writes dim() values for one token; id must be below the table's row count. For int8, a stored 64
// with scale 128 and multiplier 2 gives 1.0.
void EmbeddingWeights::lookup(std::size_t id, float* output) const {
    const std::size_t width = dim();
    if (table->dtype == DataType::Int8) {
        // Packed at load time, as it may be the output projection too.
        const std::int8_t* packed = table->data<std::int8_t>();
        const float inverse = 1.0f / scale->data<float>()[id];
        for (std::size_t k = 0; k < width; ++k)
            output[k] = static_cast<float>(packed_int8_at(packed, width, id, k)) * inverse * multiplier;
    } else {
        const float* row = table->data<float>() + id * width;
        for (std::size_t k = 0; k < width; ++k)
            output[k] = row[k] * multiplier;
    }
}

TransformerWeights build_transformer_weights(const LoadedModel& model) {
    return Builder(model).build();
}

}  // namespace ctranslate2::engine
