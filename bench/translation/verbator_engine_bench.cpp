// Worker overhead in engine mode: translate frames of 8 and 64 groups sent to verbator, against the same
// batches translated in-process with the same engine and tokenizer; then groups per second with 1, 2 and
// 4 requests of 8 groups at once, through the worker and in-process.
//
//   bench_verbator_engine <model-dir> <tokenizer> [m2m100|t5] [repetitions] [target language, default de]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_direct.h"
#include "host_frames.h"
#include "worker_process.h"

namespace halvora::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The lengths differ on purpose of variety in a batch: two words at the shortest, seven at the
// longest.
const std::vector<std::string> sentences{
    "Hello world",
    "Good morning",
    "The small cat sees a green tree.",
    "My friend reads the old book again.",
    "Where is the station?",
    "Every child likes our warm garden",
    "Thank you very much",
    "The teacher opens the blue window slowly.",
};

// Cycles through the sentences, so a count above eight repeats them: index 8 gives the first
// sentence again, and 64 texts are eight copies of the list.
std::vector<std::string> texts_of(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t index = 0; index < count; ++index) {
        texts.push_back(sentences[index % sentences.size()]);
    }
    return texts;
}

std::string frame_of(const std::string& request_id, const std::string& target_language,
                     const std::vector<std::string>& texts) {
    std::vector<std::pair<std::int64_t, std::string>> groups;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // The position in texts becomes the group id, so ids start at 0 and are unique within the
        // frame.
        groups.emplace_back(static_cast<std::int64_t>(index), texts[index]);
    }
    return support::translate_frame(request_id, target_language, groups);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's figures alone. Five values give index 2, the middle
// one; four also give index 2, the upper of the two middle ones. The vector must not be empty,
// which main ensures by allowing no fewer than one repetition.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// main fills the first two members by position, so their order matters.
struct Setup {
    std::string model;
    std::string tokenizer;
    bool t5 = false;
    int repetitions = 5;
    std::string target_language = "de";
};

// Owns one verbator process from handshake to shutdown. run may be called repeatedly, because each
// call reads up to the last result it is owed.
class Worker {
public:
    explicit Worker(const Setup& setup)
        : process({std::string("--engine=") + (setup.t5 ? "ctranslate2-t5" : "ctranslate2"),
                   "--model-path=" + setup.model, "--tokenizer-path=" + setup.tokenizer, "--language-map=en=en",
                   "--language-map=de=de", "--language-map=es=es"}) {
        process.send(support::hello_frame);
        // The reply has to be consumed here: run accepts only progress and result frames and would
        // throw on it.
        if (process.frame() != support::hello_reply) {
            throw std::runtime_error("verbator did not answer the handshake");
        }
    }
    // The shutdown frame goes first because wait blocks until the process has ended.
    ~Worker() {
        process.send(support::shutdown_frame);
        process.wait();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Sends the frames at once and waits for every request's final frame; the seconds it took.
    double run(const std::vector<std::string>& frames) {
        // The clock starts before the first send, so writing the frames counts as part of the
        // worker's time.
        const Clock::time_point start = Clock::now();
        for (const std::string& frame : frames) {
            process.send(frame);
        }
        // Only result frames advance the count. With four requests open, their frames may arrive
        // interleaved and in any order; the loop ends at the fourth result without looking at ids.
        for (std::size_t finished = 0; finished < frames.size();) {
            const std::string frame = process.frame();
            if (frame.starts_with(R"({"type":"result")")) {
                ++finished;
            } else if (!frame.starts_with(R"({"type":"progress")")) {
                // An error frame ends up here too, and the exception stops the whole benchmark
                // through main.
                throw std::runtime_error("verbator answered " + frame);
            }
        }
        return seconds_since(start);
    }

private:
    support::WorkerProcess process;
};

// Runs the same texts on concurrent threads that share one engine. Starting the threads is part of
// the measured time.
double direct_seconds(DirectEngine& engine, const std::vector<std::string>& texts, std::size_t concurrent) {
    const Clock::time_point start = Clock::now();
    {
        // The inner block is what makes the timing right: its end destroys the jthreads, which
        // joins them, so the clock is read after the last translation.
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < concurrent; ++index) {
            threads.emplace_back([&engine, &texts] { engine.translate(texts); });
        }
    }
    return seconds_since(start);
}

void run(const Setup& setup) {
    DirectEngine engine(setup.model, setup.tokenizer, setup.t5, setup.target_language);
    Worker worker(setup);
    // Warm-up of both paths.
    engine.translate(texts_of(8));
    // Waits for the warm-up result, so no leftover frame or work reaches the first timed run.
    worker.run({frame_of("warm-up", setup.target_language, texts_of(8))});

    std::printf("model %s (%s), median of %d runs\n", setup.model.c_str(), setup.t5 ? "t5" : "m2m100",
                setup.repetitions);
    std::printf("%-8s %12s %12s %9s\n", "groups", "engine s", "verbator s", "overhead");
    for (const std::size_t groups : {std::size_t{8}, std::size_t{64}}) {
        const std::vector<std::string> texts = texts_of(groups);
        std::vector<double> direct;
        std::vector<double> through_worker;
        // One path at a time, so that the idle side's engine threads do not compete with the measured side.
        for (int repetition = 0; repetition < setup.repetitions; ++repetition) {
            direct.push_back(direct_seconds(engine, texts, 1));
        }
        for (int repetition = 0; repetition < setup.repetitions; ++repetition) {
            // Built before worker.run starts its clock, so composing the frame is not measured.
            // The ids r0, r1 and so on recur for the second size, when the earlier requests have
            // been answered.
            const std::string frame = frame_of("r" + std::to_string(repetition), setup.target_language, texts);
            through_worker.push_back(worker.run({frame}));
        }
        const double engine_time = median(direct);
        const double worker_time = median(through_worker);
        // Overhead relative to the engine alone: 0.50 s direct and 0.55 s through the worker print
        // 10.00%. A faster worker gives a negative figure.
        std::printf("%-8zu %12.4f %12.4f %8.2f%%\n", groups, engine_time, worker_time,
                    (worker_time / engine_time - 1) * 100);
    }

    std::printf("%-10s %16s %16s\n", "requests", "engine groups/s", "verbator groups/s");
    const std::vector<std::string> texts = texts_of(8);
    for (const std::size_t concurrent : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        std::vector<std::string> frames;
        for (std::size_t index = 0; index < concurrent; ++index) {
            // Distinct ids, c0 to c3 at most, because these requests are open at the same time.
            frames.push_back(frame_of("c" + std::to_string(index), setup.target_language, texts));
        }
        // Four requests of eight texts are 32 groups; finished in 2 s they make 16.0 groups/s.
        // Each rate comes from a single run, not a median.
        const double groups = static_cast<double>(concurrent * texts.size());
        const double engine_rate = groups / direct_seconds(engine, texts, concurrent);
        const double worker_rate = groups / worker.run(frames);
        std::printf("%-10zu %16.1f %16.1f\n", concurrent, engine_rate, worker_rate);
    }
}

}  // namespace
}  // namespace halvora::bench

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <model-dir> <tokenizer> [m2m100|t5] [repetitions] [target language]\n",
                     argv[0]);
        return 2;
    }
    // Figures appear as they are measured, also when the output is a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    halvora::bench::Setup setup{argv[1], argv[2]};
    // Any other word in this place, a misspelt one included, leaves the m2m100 path selected.
    setup.t5 = argc > 3 && std::string(argv[3]) == "t5";
    if (argc > 4) {
        // atoi returns 0 for text that is not a number, and the lower bound turns that into one
        // run.
        setup.repetitions = std::max(1, std::atoi(argv[4]));
    }
    if (argc > 5) {
        setup.target_language = argv[5];
    }
    try {
        // An exception destroys the worker before the handler prints, so verbator still gets its
        // shutdown frame.
        halvora::bench::run(setup);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
