// Many threads translating on one Translator get the results of one-at-a-time calls.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ctranslate2/translator.h"
#include "reference_file.h"

namespace halvora::engine_test {
namespace {

using ctranslate2::ComputeType;
using ctranslate2::Device;

TEST(TranslatorConcurrencyTest, ConcurrentCallsMatchSequentialOnes) {
    // The file only supplies inputs here; the expected results come from the sequential calls
    // below.
    const auto reference = read_reference_file(models_directory() + "/reference/tiny-t5.int8.txt");
    // One intra-op thread: the concurrency under test is between callers, queue and worker.
    ctranslate2::ReplicaPoolConfig config;
    config.num_threads_per_replica = 1;
    ctranslate2::Translator translator(models_directory() + "/tiny-t5-int8", Device::CPU, ComputeType::INT8, {0}, false,
                                       config);
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    options.max_decoding_length = 12;
    options.return_scores = true;

    // The baseline is complete before any thread starts, and the same translator serves both
    // rounds.
    std::vector<ctranslate2::TranslationResult> sequential;
    for (const auto& translation : reference.translations)
        sequential.push_back(translator.translate_batch({translation.source}, {translation.prefix}, options)[0]);

    constexpr std::size_t callers = 8;
    // One slot per caller exists before the threads start, so the outer vector never reallocates
    // and each thread writes only its own element without a lock.
    std::vector<std::vector<ctranslate2::TranslationResult>> concurrent(callers);
    {
        // Leaving this block destroys the jthreads, which joins them, so the comparison below sees
        // finished results.
        std::vector<std::jthread> threads;
        for (std::size_t caller = 0; caller < callers; ++caller)
            threads.emplace_back([&, caller] {
                // Each caller walks the examples from a different start.
                const std::size_t count = reference.translations.size();
                concurrent[caller].resize(count);
                for (std::size_t i = 0; i < count; ++i) {
                    // With 5 examples, caller 3 visits 3, 4, 0, 1, 2. Results are stored by
                    // example index, not by visiting order, so they line up with the baseline.
                    const std::size_t index = (i + caller) % count;
                    const auto& translation = reference.translations[index];
                    concurrent[caller][index] =
                        translator.translate_batch({translation.source}, {translation.prefix}, options)[0];
                }
            });
    }
    for (std::size_t caller = 0; caller < callers; ++caller)
        for (std::size_t i = 0; i < sequential.size(); ++i) {
            EXPECT_EQ(concurrent[caller][i].hypotheses, sequential[i].hypotheses) << caller << " " << i;
            // Scores are compared exactly, without a tolerance: sharing the translator must not
            // change even the last bit.
            EXPECT_EQ(concurrent[caller][i].scores, sequential[i].scores) << caller << " " << i;
        }
}

TEST(TranslatorConcurrencyTest, ErrorsReachOnlyTheFailingCall) {
    ctranslate2::ReplicaPoolConfig config;
    config.num_threads_per_replica = 1;
    ctranslate2::Translator translator(models_directory() + "/tiny-m2m100", Device::CPU, ComputeType::INT8, {0}, false,
                                       config);
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    options.max_decoding_length = 8;
    // Declared after the translator and the options, so it is destroyed first and the threads are
    // joined while both still exist.
    std::vector<std::jthread> threads;
    for (int caller = 0; caller < 4; ++caller)
        threads.emplace_back([&, caller] {
            // Callers 0 and 2 send the failing source and callers 1 and 3 a valid one, so failing
            // and succeeding calls can overlap on one translator.
            if (caller % 2 == 0) {
                // Position table has 64 rows: a 70-token source fails inside the job.
                std::vector<std::string> source(70, "▁cat");
                // The error must come out of the call that caused it, on the thread of its caller.
                EXPECT_THROW(translator.translate_batch({source}, options), std::runtime_error);
            } else {
                EXPECT_FALSE(translator.translate_batch({{"▁cat", "</s>", "__en__"}}, {{"__de__"}}, options)[0]
                                 .output()
                                 .empty());
            }
        });
}

}  // namespace
}  // namespace halvora::engine_test
