/*
 * Times JSON parsing, string quoting and UTF-8 validation on generated inputs, and runs
 * nlohmann/json and simdjson on the same inputs for comparison. The short benchmark functions pick
 * an input and hand it to a run_ function, which holds the timed loop and reports the input bytes
 * processed. Inputs are built on first use and kept in function-local statics, so benchmarks share
 * them and building them falls outside the timed loops. Whether a parsed document's destruction is
 * timed is chosen by a flag, and results should be compared only between benchmarks that treat it
 * alike.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "frames.h"
#include "json/json.h"

namespace halvora::json::bench {
namespace {

// 16 MiB (16 x 1048576 = 16777216 bytes), the target size for the large frame and for both plain
// texts.
constexpr std::size_t large_frame_bytes = 16U << 20U;
// Many groups with one short fragment each, which shifts the cost from long strings towards
// building objects.
constexpr std::size_t small_group_count = 100000;

// Built on the first call and kept until the program ends. Google Benchmark may call a benchmark
// function several times while it settles the iteration count, and the later calls reuse the
// string.
const std::string& large_frame() {
    static const std::string frame = large_translate_frame(large_frame_bytes);
    return frame;
}

const std::string& small_frame() {
    static const std::string frame = small_groups_frame(small_group_count);
    return frame;
}

// The decoded texts of a frame's groups, as a worker quotes them when it answers.
std::vector<std::string> frame_texts(const std::string& frame) {
    std::vector<std::string> texts;
    // Held in a variable so that the document outlives the loop. A temporary inside the range
    // expression could be destroyed before the first iteration under the rules before C++23.
    const Value value = parse(frame);
    for (const Value& group : value.as_object().at("groups").as_array()) {
        texts.push_back(group.as_object().at("text").as_string());
    }
    return texts;
}

// Destroying the value is left out of the time unless destroy_in_time is set.
void run_parse(benchmark::State& state, const std::string& frame, bool destroy_in_time) {
    // One untimed parse first: a worker parses frame after frame, so its heap is already grown.
    benchmark::DoNotOptimize(parse(frame));
    for (auto _ : state) {
        Value value = parse(frame);
        benchmark::DoNotOptimize(value);
        if (!destroy_in_time) {
            // Assigning an empty value destroys the parsed document while the clock is stopped;
            // what is destroyed at the end of the iteration is then just the empty one.
            state.PauseTiming();
            value = Value{};
            state.ResumeTiming();
        }
    }
    // Counts input bytes, so the reported rate is the speed of reading JSON text, whatever the
    // size of the resulting document.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.size()));
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

// Quotes the whole list once per iteration. The byte count is that of the unquoted texts, not of
// the output, which is longer by the quotes and escapes.
void run_quote(benchmark::State& state, const std::vector<std::string>& texts) {
    std::size_t bytes = 0;
    for (const std::string& text : texts) {
        bytes += text.size();
    }
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // The result is created and destroyed inside the timed loop, so its allocation and
            // release are part of the figure.
            std::string quoted = quote(text);
            benchmark::DoNotOptimize(quoted);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["texts"] = static_cast<double>(texts.size());
}

// The same measurement with nlohmann/json's DOM, which the workers' parser is compared against.
void run_nlohmann_parse(benchmark::State& state, const std::string& frame, bool destroy_in_time) {
    // The same untimed first parse as in run_parse, so that both parsers start with a heap in a
    // similar state.
    benchmark::DoNotOptimize(nlohmann::json::parse(frame));
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(frame);
        benchmark::DoNotOptimize(value);
        // Has the same meaning as in run_parse; the two loops must stay alike for their figures to
        // be comparable.
        if (!destroy_in_time) {
            state.PauseTiming();
            value = nlohmann::json{};
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.size()));
}

// simdjson's DOM parse into a parser that is reused, as its documentation recommends; the padded copy
// of the input is made once, outside the time.
void run_simdjson_parse(benchmark::State& state, const std::string& frame) {
    const simdjson::padded_string padded(frame);
    simdjson::dom::parser parser;
    // Checks the frame once and also lets the parser allocate its buffers before the clock starts;
    // the timed parses then reuse them.
    if (parser.parse(padded).error() != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the frame");
        return;
    }
    for (auto _ : state) {
        // The element refers to memory owned by the parser and is valid until the next parse.
        // There is no document to destroy in an iteration, hence no destroy_in_time flag here.
        simdjson::dom::element root;
        const auto error = parser.parse(padded).get(root);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.size()));
}

// Takes the plain string, as simdjson's validation, unlike its DOM parse of a padded_string, needs
// no padding after the input.
void run_simdjson_validate_utf8(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        bool valid = simdjson::validate_utf8(text);
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Keeps the same loop and byte count as run_simdjson_validate_utf8, so the two rates can be set
// side by side.
void run_is_valid_utf8(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        bool valid = is_valid_utf8(text);
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Leaves destruction out; the gap between this and parse_and_destroy_large_frame shows what
// freeing the document costs.
void parse_large_frame(benchmark::State& state) {
    run_parse(state, large_frame(), false);
}

void parse_and_destroy_large_frame(benchmark::State& state) {
    run_parse(state, large_frame(), true);
}

void parse_small_groups(benchmark::State& state) {
    run_parse(state, small_frame(), false);
}

void parse_and_destroy_small_groups(benchmark::State& state) {
    run_parse(state, small_frame(), true);
}

void quote_large_frame_texts(benchmark::State& state) {
    // The frame is parsed and its texts copied once, on the first call and before the timed loop.
    static const std::vector<std::string> texts = frame_texts(large_frame());
    run_quote(state, texts);
}

void quote_small_group_texts(benchmark::State& state) {
    static const std::vector<std::string> texts = frame_texts(small_frame());
    run_quote(state, texts);
}

// Quotes the frame as one string of about 16 MiB. Its JSON syntax is full of quotation marks, so
// far more characters need escaping than in the decoded texts. The one-element list is a copy made
// before timing starts, and it lives until run_quote returns.
void quote_whole_large_frame(benchmark::State& state) {
    run_quote(state, {large_frame()});
}

const std::string& ascii_text() {
    static const std::string text = mostly_ascii_text(large_frame_bytes);
    return text;
}

const std::string& cjk_text() {
    static const std::string text = cjk_heavy_text(large_frame_bytes);
    return text;
}

void is_valid_utf8_mostly_ascii(benchmark::State& state) {
    run_is_valid_utf8(state, ascii_text());
}

// The frame mixes ASCII, accented and CJK fragments, which places it between the mostly-ASCII and
// the CJK-heavy text.
void is_valid_utf8_large_frame(benchmark::State& state) {
    run_is_valid_utf8(state, large_frame());
}

void is_valid_utf8_cjk_heavy(benchmark::State& state) {
    run_is_valid_utf8(state, cjk_text());
}

// ---- comparators: the same inputs through nlohmann/json and simdjson ----

void nlohmann_parse_and_destroy_large_frame(benchmark::State& state) {
    run_nlohmann_parse(state, large_frame(), true);
}

void nlohmann_parse_large_frame(benchmark::State& state) {
    run_nlohmann_parse(state, large_frame(), false);
}

// Destruction is timed, so the counterpart is parse_and_destroy_small_groups, not
// parse_small_groups.
void nlohmann_parse_and_destroy_small_groups(benchmark::State& state) {
    run_nlohmann_parse(state, small_frame(), true);
}

void simdjson_parse_large_frame(benchmark::State& state) {
    run_simdjson_parse(state, large_frame());
}

void simdjson_parse_small_groups(benchmark::State& state) {
    run_simdjson_parse(state, small_frame());
}

void simdjson_validate_utf8_mostly_ascii(benchmark::State& state) {
    run_simdjson_validate_utf8(state, ascii_text());
}

void simdjson_validate_utf8_large_frame(benchmark::State& state) {
    run_simdjson_validate_utf8(state, large_frame());
}

void simdjson_validate_utf8_cjk_heavy(benchmark::State& state) {
    run_simdjson_validate_utf8(state, cjk_text());
}

// Registration happens during static initialisation, before main runs. Milliseconds suit these
// benchmarks because one iteration works through a whole input.
BENCHMARK(parse_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_and_destroy_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_small_groups)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_and_destroy_small_groups)->Unit(benchmark::kMillisecond);
BENCHMARK(quote_large_frame_texts)->Unit(benchmark::kMillisecond);
BENCHMARK(quote_small_group_texts)->Unit(benchmark::kMillisecond);
BENCHMARK(quote_whole_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(is_valid_utf8_mostly_ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(is_valid_utf8_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(is_valid_utf8_cjk_heavy)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse_and_destroy_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse_and_destroy_small_groups)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_parse_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_parse_small_groups)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_validate_utf8_mostly_ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_validate_utf8_large_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_validate_utf8_cjk_heavy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvora::json::bench

// Expands to the program's main function, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
