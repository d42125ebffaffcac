// Drives verbator --fixture through its pipes and prints throughput, health latency under load and the
// worker's peak memory:
//   sequential: single-group requests sent one after another, each awaited;
//   concurrent: many delayed requests running at once while health probes are sent one at a time.
//   bench_verbator_load [sequential_requests=10000] [concurrent_requests=1000] [delay_ms=100]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_frames.h"
#include "worker_process.h"

namespace {

using namespace halvora::support;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// std::exit skips the destructors of local objects, so a failed check ends the program on the spot
// with status 1.
void expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "unexpected worker behaviour: %s\n", what);
        std::exit(1);
    }
}

// Keeps one request open at a time and checks the exact order of its three replies: progress 0 of
// 1, progress 1 of 1, result. The rate therefore reflects full round trips.
void run_sequential(int count) {
    WorkerProcess worker({"--fixture"});
    worker.send(hello_frame);
    expect(worker.frame() == hello_reply, "hello reply");
    // Starts after the handshake, so launching the worker is left out of the figure.
    const Clock::time_point start = Clock::now();
    for (int index = 0; index < count; ++index) {
        const std::string id = "s" + std::to_string(index);
        worker.send(translate_frame(id, 1));
        expect(worker.frame() == progress_reply(id, 0, 1), "first progress");
        expect(worker.frame() == progress_reply(id, 1, 1), "last progress");
        expect(worker.frame() == fixture_result_reply(id, 1), "result");
    }
    const double elapsed = seconds_since(start);
    worker.send(shutdown_frame);
    expect(worker.wait() == 0, "exit code 0");
    std::printf(
        "sequential: %d single-group requests, each awaited, in %.2f s: %.0f requests/s; "
        "peak memory %.1f MiB\n",
        count, elapsed, count / elapsed, static_cast<double>(worker.peak_memory_kib()) / 1024.0);
}

// Reads every frame; counts results and hands health replies to the prober.
class FrameCounter {
public:
    // Keeps a reference, so the process must outlive the counter.
    explicit FrameCounter(WorkerProcess& process) : worker(process) {}

    // Runs on its own thread until read_frame returns no frame. While it runs, nothing else may
    // read from the worker, or replies would be missed in the counts.
    void run() {
        while (std::optional<std::string> frame = worker.read_frame()) {
            // Taken only after the blocking read, so completed() is not held up while no frame
            // arrives.
            const std::lock_guard lock(mutex);
            if (*frame == health_reply) {
                ++health_replies;
            } else if (frame->starts_with(R"({"type":"result")")) {
                ++results;
            }
            // Progress frames wake the waiter as well; its predicate then sends it back to sleep.
            changed.notify_all();
        }
    }
    // expected is the total since the start, not a count per probe: the third probe waits for 3.
    void wait_for_health_reply(int expected) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return health_replies >= expected; });
    }
    int completed() {
        const std::lock_guard lock(mutex);
        return results;
    }

private:
    WorkerProcess& worker;
    std::mutex mutex;
    std::condition_variable changed;
    int health_replies = 0;
    int results = 0;
};

// Picks the nearest rank without interpolating. For 200 values, 0.99 gives 0.99 * 199 + 0.5 =
// 197.51, so index 197, and 1.0 gives the last one. values must not be empty.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void run_concurrent(int count, int delay_ms) {
    constexpr std::size_t groups = 3;
    WorkerProcess worker({"--fixture", "--fixture-delay-ms=" + std::to_string(delay_ms)});
    worker.send(hello_frame);
    expect(worker.frame() == hello_reply, "hello reply");
    FrameCounter counter(worker);
    // Started after the hello reply has been read here, since from now on the reader takes every
    // frame.
    std::thread reader([&] { counter.run(); });

    const Clock::time_point start = Clock::now();
    for (int index = 0; index < count; ++index) {
        // The reader drains replies during this loop; otherwise a full output pipe could stall the
        // worker and then these sends.
        worker.send(translate_frame("c" + std::to_string(index), groups));
    }
    std::vector<double> latencies_ms;
    // Probes go out back to back until the last result is counted, so their number depends on how
    // long the load lasts.
    while (counter.completed() < count) {
        const Clock::time_point sent = Clock::now();
        worker.send(health_frame);
        counter.wait_for_health_reply(static_cast<int>(latencies_ms.size()) + 1);
        latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    // Read after the final probe was answered, so it can exceed the time of the last result by up
    // to one probe.
    const double elapsed = seconds_since(start);
    worker.send(shutdown_frame);
    // The thread uses counter and worker, and destroying a std::thread that is not joined
    // terminates the program.
    reader.join();
    expect(worker.wait() == 0, "exit code 0");
    std::printf("concurrent: %d requests of %zu groups at once, %d ms per group, all done in %.2f s: %.0f requests/s\n",
                count, groups, delay_ms, elapsed, count / elapsed);
    std::printf(
        "concurrent: %zu health probes under load: median %.3f ms, p99 %.3f ms, max %.3f ms; "
        "peak memory %.1f MiB\n",
        latencies_ms.size(), percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99),
        percentile(latencies_ms, 1.0), static_cast<double>(worker.peak_memory_kib()) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int sequential = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int concurrent = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int delay_ms = argc > 3 ? std::atoi(argv[3]) : 100;
    // Each phase starts its own worker, so the peak memory figures are separate.
    run_sequential(sequential);
    run_concurrent(concurrent, delay_ms);
    return 0;
}
