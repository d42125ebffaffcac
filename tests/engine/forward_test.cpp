// The forward pass of both model families against the PyTorch reference (teacher-forced logits).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layers/decoder.h"
#include "layers/encoder.h"
#include "model_directory.h"
#include "models/model.h"
#include "reference_file.h"

namespace halvora::engine_test {
namespace {

using ctranslate2::ComputeType;
namespace engine = ctranslate2::engine;

// One run: the folder under the models directory, the compute type requested at load, and the
// reference file's name without ".txt". Several stores may share a reference: tiny-m2m100-int8
// loaded as DEFAULT must give the numbers of tiny-m2m100 loaded as INT8.
struct ForwardCase {
    const char* store;
    ComputeType compute;
    const char* reference;
};

// GoogleTest finds this operator through the type's namespace and prints the case with it when a
// test fails.
std::ostream& operator<<(std::ostream& out, const ForwardCase& c) {
    return out << c.store << " as " << ctranslate2::compute_type_to_str(c.compute);
}

// Largest absolute difference of each row, scaled by the row's magnitude when it exceeds 1.
std::vector<float> row_errors(const float* actual, const float* expected, std::size_t rows, std::size_t cols) {
    std::vector<float> errors(rows, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        // Starting at 1 keeps the error absolute for small rows and avoids dividing by values near
        // zero. A difference of 0.001 counts as 0.001 in a row whose largest expected value is
        // 0.5, but as 0.00005 where it is 20.
        float magnitude = 1;
        for (std::size_t c = 0; c < cols; ++c)
            magnitude = std::max(magnitude, std::fabs(expected[r * cols + c]));
        for (std::size_t c = 0; c < cols; ++c)
            errors[r] = std::max(errors[r], std::fabs(actual[r * cols + c] - expected[r * cols + c]) / magnitude);
    }
    return errors;
}

class ForwardTest : public ::testing::TestWithParam<ForwardCase> {
protected:
    void SetUp() override {
        model_ = engine::Model::load(models_directory() + "/" + GetParam().store, GetParam().compute);
        reference_ = read_reference_file(models_directory() + "/reference/" + GetParam().reference + ".txt");
    }

    // Runs the examples as one batch with teacher forcing and collects row errors of encoder and logits.
    void run(const std::vector<const ReferenceExample*>& examples) {
        // The order below matters: the encoder fills encoded, the decoder state is initialized
        // from it, and only then can steps run. Encoder and decoder share one workspace.
        engine::Encoder encoder(model_->weights.encoder);
        engine::Decoder decoder(model_->weights.decoder);
        engine::Workspace workspace;
        engine::EncoderOutput encoded;
        std::vector<std::vector<std::size_t>> sources;
        std::size_t steps = 0;
        for (const auto* example : examples) {
            sources.push_back(example->source);
            // The longest decoder input sets the number of steps, so inputs of 3 and 5 tokens run
            // for 5.
            steps = std::max(steps, example->decoder_input.size());
        }
        encoder.forward(sources, workspace, encoded);
        for (std::size_t b = 0; b < examples.size(); ++b) {
            // Offsets count rows, not floats, hence the factor dim. Only the example's own
            // source.size() rows are compared.
            const auto errors = row_errors(encoded.states.data() + encoded.offsets[b] * encoded.dim,
                                           examples[b]->encoder.data(), examples[b]->source.size(), encoded.dim);
            encoder_errors_.insert(encoder_errors_.end(), errors.begin(), errors.end());
        }
        engine::DecoderState state;
        decoder.initialize(state, encoded, steps, workspace);
        const std::size_t vocabulary = decoder.vocabulary_size();
        // The reference logits are indexed below with this size as the row stride, so a mismatch
        // must stop here. The assertion leaves run() only; the calling test goes on to its next
        // statement.
        ASSERT_EQ(vocabulary, reference_.vocabulary);
        std::vector<float> logits(examples.size() * vocabulary);
        std::vector<std::size_t> tokens(examples.size());
        // The identity mapping: logits row b has to belong to example b at every step, since the
        // comparison relies on it.
        std::vector<std::size_t> rows(examples.size());
        for (std::size_t b = 0; b < examples.size(); ++b)
            rows[b] = b;
        for (std::size_t step = 0; step < steps; ++step) {
            for (std::size_t b = 0; b < examples.size(); ++b) {
                const auto& input = examples[b]->decoder_input;
                // An example that has run out of input still fills its row, with token 0. With
                // inputs of 3 and 5 tokens, the first row gets 0 at steps 3 and 4, and its logits
                // are skipped there.
                tokens[b] = step < input.size() ? input[step] : 0;
            }
            // The token fed in comes from the reference, not from the previous logits, so a
            // deviation at one step does not change the inputs of later ones.
            decoder.step(state, tokens.data(), tokens.size(), logits.data(), workspace);
            for (std::size_t b = 0; b < examples.size(); ++b) {
                if (step >= examples[b]->decoder_input.size())
                    continue;
                const auto errors = row_errors(logits.data() + b * vocabulary,
                                               examples[b]->logits.data() + step * vocabulary, 1, vocabulary);
                logit_errors_.push_back(errors.front());
            }
            decoder.advance(state, rows, rows);
        }
    }

    // Float32 agrees everywhere; int8 may differ where one activation rounding flips.
    void expect_agreement() const {
        // Only an explicit FLOAT32 request gets the strict bound. DEFAULT, AUTO and INT8_FLOAT32
        // are judged like INT8.
        const bool exact = GetParam().compute == ComputeType::FLOAT32;
        for (const auto* errors : {&encoder_errors_, &logit_errors_}) {
            // Without this check, a run that collected nothing would pass the loops below.
            ASSERT_FALSE(errors->empty());
            std::size_t close = 0;
            for (float error : *errors) {
                close += error <= 2e-5f ? 1 : 0;
                EXPECT_LE(error, exact ? 2e-5f : 0.5f);
            }
            if (!exact) {
                // Of 200 quantized rows, at least 180 must meet the float32 bound and the rest
                // must stay within 0.5. Encoder and logit errors are counted apart, so one cannot
                // make up for the other.
                EXPECT_GE(static_cast<double>(close), 0.9 * static_cast<double>(errors->size()));
            }
        }
    }

    std::shared_ptr<const engine::Model> model_;
    ReferenceFile reference_;
    // Both lists grow over all run() calls of a test, so the 90 percent share covers all its
    // examples together. GoogleTest builds a new fixture for each test, so they start empty.
    std::vector<float> encoder_errors_;
    std::vector<float> logit_errors_;
};

// In a batch of one, steps equals the example's own length and no filler token is fed. A failure
// in the padded test alone therefore points to the handling of batches.
TEST_P(ForwardTest, SingleExamplesMatchTheReference) {
    for (const auto& example : reference_.examples)
        run({&example});
    expect_agreement();
}

TEST_P(ForwardTest, PaddedBatchMatchesTheReference) {
    for (const auto& batch : reference_.batches) {
        std::vector<const ReferenceExample*> examples;
        for (const auto& name : batch.examples)
            examples.push_back(&reference_.example(name));
        run(examples);
    }
    expect_agreement();
}

// The generated names must be unique within the suite, so no two entries may share both store and
// compute type.
INSTANTIATE_TEST_SUITE_P(
    Stores, ForwardTest,
    ::testing::Values(ForwardCase{"tiny-m2m100", ComputeType::FLOAT32, "tiny-m2m100.float32"},
                      ForwardCase{"tiny-m2m100", ComputeType::INT8, "tiny-m2m100.int8"},
                      ForwardCase{"tiny-m2m100-int8", ComputeType::DEFAULT, "tiny-m2m100.int8"},
                      ForwardCase{"tiny-m2m100-float16", ComputeType::FLOAT32, "tiny-m2m100.float32"},
                      ForwardCase{"tiny-m2m100-bfloat16", ComputeType::INT8_FLOAT32, "tiny-m2m100.int8"},
                      ForwardCase{"tiny-m2m100-int16", ComputeType::FLOAT32, "tiny-m2m100-int16.float32"},
                      ForwardCase{"tiny-m2m100-int16", ComputeType::INT8, "tiny-m2m100-int16.int8"},
                      ForwardCase{"tiny-m2m100-int8_float16", ComputeType::DEFAULT, "tiny-m2m100.int8"},
                      ForwardCase{"tiny-t5", ComputeType::FLOAT32, "tiny-t5.float32"},
                      ForwardCase{"tiny-t5", ComputeType::INT8, "tiny-t5.int8"},
                      ForwardCase{"tiny-t5-int8", ComputeType::AUTO, "tiny-t5.int8"},
                      ForwardCase{"tiny-t5-tied", ComputeType::FLOAT32, "tiny-t5-tied.float32"},
                      ForwardCase{"tiny-t5-tied", ComputeType::INT8, "tiny-t5-tied.int8"},
                      ForwardCase{"tiny-t5-v1_1", ComputeType::FLOAT32, "tiny-t5-v1_1.float32"},
                      ForwardCase{"tiny-t5-v1_1", ComputeType::INT8, "tiny-t5-v1_1.int8"},
                      ForwardCase{"tiny-t5-v1_1-int8", ComputeType::INT8, "tiny-t5-v1_1.int8"},
                      ForwardCase{"tiny-t5-v1_1-int8_bfloat16", ComputeType::INT8, "tiny-t5-v1_1.int8"}),
    [](const auto& parameter) { return case_name(parameter.param.store, parameter.param.compute); });

}  // namespace
}  // namespace halvora::engine_test
