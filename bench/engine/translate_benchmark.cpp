// Translation throughput of one model directory: prints target tokens per second, time per batch and peak
// memory for one batch size and compute type.
//   bench_engine_translate <model dir> <int8|float32> <batch size> [batches] [threads]
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctranslate2/translator.h"

namespace {

std::vector<std::string> read_vocabulary(const std::string& model) {
    std::ifstream in(model + "/shared_vocabulary.json");
    return nlohmann::json::parse(in).get<std::vector<std::string>>();
}

// Fixed-seed sentences of 20 to 30 ordinary tokens followed by the end token.
std::vector<std::vector<std::string>> make_sentences(const std::vector<std::string>& vocabulary, std::size_t count,
                                                     std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> token(8, vocabulary.size() - 200);
    std::uniform_int_distribution<std::size_t> length(20, 30);
    std::vector<std::vector<std::string>> sentences(count);
    for (auto& sentence : sentences) {
        for (std::size_t i = length(random); i > 0; --i)
            sentence.push_back(vocabulary[token(random)]);
        sentence.push_back("</s>");
    }
    return sentences;
}

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <model dir> <int8|float32> <batch size> [batches] [threads]\n", argv[0]);
        return 2;
    }
    const std::string model = argv[1];
    const std::string compute = argv[2];
    const auto batch_size = static_cast<std::size_t>(std::atoi(argv[3]));
    const auto batches = static_cast<std::size_t>(argc > 4 ? std::atoi(argv[4]) : 3);
    ctranslate2::ReplicaPoolConfig config;
    config.num_threads_per_replica = static_cast<std::size_t>(argc > 5 ? std::atoi(argv[5]) : 0);

    const auto load_start = std::chrono::steady_clock::now();
    ctranslate2::Translator translator(model, ctranslate2::Device::CPU,
                                       ctranslate2::str_to_compute_type(compute), {0}, false, config);
    const double load_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();
    const auto vocabulary = read_vocabulary(model);
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    if (const char* limit = std::getenv("BENCH_MAX_DECODING_LENGTH"))
        options.max_decoding_length = static_cast<std::size_t>(std::atoi(limit));

    // One warm-up batch, not measured.
    translator.translate_batch(make_sentences(vocabulary, batch_size, 1), options);
    std::size_t target_tokens = 0;
    double seconds = 0;
    const double cpu_start = process_cpu_seconds();
    for (std::size_t b = 0; b < batches; ++b) {
        const auto sentences = make_sentences(vocabulary, batch_size, static_cast<std::uint32_t>(100 + b));
        const auto start = std::chrono::steady_clock::now();
        const auto results = translator.translate_batch(sentences, options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& result : results)
            target_tokens += result.output().size();
    }
    const double cpu_seconds = process_cpu_seconds() - cpu_start;
    std::printf("compute=%s batch=%zu beam=5 batches=%zu target_tokens=%zu tokens_per_second=%.1f "
                "seconds_per_batch=%.3f cpu_seconds_per_batch=%.3f load_seconds=%.2f peak_memory_mib=%.1f\n",
                compute.c_str(), batch_size, batches, target_tokens, static_cast<double>(target_tokens) / seconds,
                seconds / static_cast<double>(batches), cpu_seconds / static_cast<double>(batches), load_seconds,
                peak_memory_mib());
    return 0;
}
