// Translation throughput on a benchmark model directory (made by engine/tools/make_bench_model.py, which
// also writes bench_sources.txt and, for M2M100, bench_prefix.txt). Prints target tokens per second, time
// per batch, sentences per second, the model's load time (wall and CPU), peak memory after loading and
// overall, and resident memory at the end, for one batch size and compute type, beam 5.
//   bench_engine_translate <model dir> <int8|float32> <batch size> [rounds] [intra-op threads]
// BENCH_MAX_DECODING_LENGTH overrides the decoding limit (default 256), BENCH_BEAM the beam size (default 5),
// BENCH_REPETITION_PENALTY and BENCH_NO_REPEAT_NGRAM_SIZE set the repetition controls (default off).
// BENCH_OUTPUT names a file that receives the warm-up pass over every source line: its best hypothesis,
// tokens separated by spaces, one line per source.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctranslate2/translator.h"

namespace {

using Tokens = std::vector<std::string>;

std::vector<Tokens> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<Tokens> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Tokens tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (!tokens.empty())
            lines.push_back(std::move(tokens));
    }
    return lines;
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

// Resident memory now (from /proc/self/statm), in MiB.
double resident_memory_mib() {
    std::ifstream statm("/proc/self/statm");
    double total_pages = 0;
    double resident_pages = 0;
    statm >> total_pages >> resident_pages;
    return resident_pages * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <model dir> <int8|float32> <batch size> [rounds] [threads]\n", argv[0]);
        return 2;
    }
    const std::string model = argv[1];
    const std::string compute = argv[2];
    const auto batch_size = static_cast<std::size_t>(std::atoi(argv[3]));
    const auto rounds = static_cast<std::size_t>(argc > 4 ? std::atoi(argv[4]) : 1);
    ctranslate2::ReplicaPoolConfig config;
    config.num_threads_per_replica = static_cast<std::size_t>(argc > 5 ? std::atoi(argv[5]) : 0);

    const auto sources = read_lines(model + "/bench_sources.txt");
    const auto prefix_lines = read_lines(model + "/bench_prefix.txt");
    if (sources.empty() || batch_size == 0) {
        std::fprintf(stderr, "no sources in %s/bench_sources.txt\n", model.c_str());
        return 2;
    }
    // Batches of batch_size consecutive source lines, cycling through the file.
    std::vector<std::vector<Tokens>> batches(sources.size() >= batch_size ? sources.size() / batch_size : 1);
    for (std::size_t b = 0; b < batches.size(); ++b)
        for (std::size_t i = 0; i < batch_size; ++i)
            batches[b].push_back(sources[(b * batch_size + i) % sources.size()]);

    const double load_cpu_start = process_cpu_seconds();
    const auto load_start = std::chrono::steady_clock::now();
    ctranslate2::Translator translator(model, ctranslate2::Device::CPU, ctranslate2::str_to_compute_type(compute), {0},
                                       false, config);
    const double load_seconds = seconds_since(load_start);
    const double load_cpu_seconds = process_cpu_seconds() - load_cpu_start;
    const double load_peak_mib = peak_memory_mib();
    ctranslate2::TranslationOptions options;
    options.beam_size = 5;
    if (const char* beam = std::getenv("BENCH_BEAM"))
        options.beam_size = static_cast<std::size_t>(std::atoi(beam));
    if (const char* limit = std::getenv("BENCH_MAX_DECODING_LENGTH"))
        options.max_decoding_length = static_cast<std::size_t>(std::atoi(limit));
    if (const char* penalty = std::getenv("BENCH_REPETITION_PENALTY"))
        options.repetition_penalty = std::strtof(penalty, nullptr);
    if (const char* ngram = std::getenv("BENCH_NO_REPEAT_NGRAM_SIZE"))
        options.no_repeat_ngram_size = static_cast<std::size_t>(std::atoi(ngram));
    const auto translate = [&](const std::vector<Tokens>& batch) {
        if (prefix_lines.empty())
            return translator.translate_batch(batch, options);
        return translator.translate_batch(batch, std::vector<Tokens>(batch.size(), prefix_lines.front()), options);
    };

    if (const char* output_path = std::getenv("BENCH_OUTPUT")) {
        std::ofstream output(output_path);
        for (const auto& source : sources)
            for (const auto& result : translate({source})) {
                for (std::size_t i = 0; i < result.output().size(); ++i)
                    output << (i == 0 ? "" : " ") << result.output()[i];
                output << '\n';
            }
    } else {
        translate(batches.front());  // warm-up, not measured
    }
    std::size_t target_tokens = 0;
    std::size_t measured = 0;
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t round = 0; round < rounds; ++round)
        for (const auto& batch : batches) {
            for (const auto& result : translate(batch))
                target_tokens += result.output().size();
            ++measured;
        }
    const double seconds = seconds_since(start);
    const double cpu_seconds = process_cpu_seconds() - cpu_start;
    std::printf(
        "compute=%s batch=%zu beam=%zu batches=%zu target_tokens=%zu tokens_per_second=%.1f "
        "sentences_per_second=%.2f seconds_per_batch=%.3f cpu_seconds_per_batch=%.3f load_seconds=%.3f "
        "load_cpu_seconds=%.3f load_peak_memory_mib=%.1f peak_memory_mib=%.1f resident_memory_mib=%.1f\n",
        compute.c_str(), batch_size, options.beam_size, measured, target_tokens,
        static_cast<double>(target_tokens) / seconds, static_cast<double>(measured * batch_size) / seconds,
        seconds / static_cast<double>(measured), cpu_seconds / static_cast<double>(measured), load_seconds,
        load_cpu_seconds, load_peak_mib, peak_memory_mib(), resident_memory_mib());
    return 0;
}
