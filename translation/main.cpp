#include <csignal>
#include <iostream>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "translation/fixture_backend.h"
#include "translation/startup_options.h"
#include "translation/translation_backend.h"
#include "translation/worker.h"
#include "translation/worker_log.h"

namespace halvora {
namespace {

constexpr const char* invalid_configuration_message = "verbator: invalid startup configuration\n";
constexpr const char* backend_failure_message = "verbator: backend initialization failed\n";

// Stands in for a backend whose model could not be loaded onto the GPU: the worker still runs, and every
// request fails with that GPU error.
template <typename Failure>
class StartupFailureBackend final : public TranslationBackend {
public:
    std::vector<TranslationGroup> translate(const TranslationRequest& /*request*/, const ProgressCallback& /*progress*/,
                                            std::stop_token /*stop*/) const override {
        throw Failure{};
    }
};

struct ModelLoadingEvents {
    WorkerLogEvent loading;
    WorkerLogEvent loaded;
};

ModelLoadingEvents model_loading_events(const std::string& compute_provider) {
    if (compute_provider == "cuda") {
        return {WorkerLogEvent::model_loading_cuda, WorkerLogEvent::model_loaded_cuda};
    }
    if (compute_provider == "vulkan") {
        return {WorkerLogEvent::model_loading_vulkan, WorkerLogEvent::model_loaded_vulkan};
    }
    return {WorkerLogEvent::model_loading_cpu, WorkerLogEvent::model_loaded_cpu};
}

std::unique_ptr<TranslationBackend> build_engine_backend(StartupOptions options) {
    if (options.engine == "llama-cpp") {
        CTranslate2BackendOptions& engine_options = options.ctranslate2_options;
        return create_llama_cpp_backend(
            LlamaCppBackendOptions{std::move(engine_options.model_path), std::move(engine_options.compute_provider),
                                   std::move(engine_options.language_map), std::move(options.language_code_map),
                                   std::move(options.prompt_template)});
    }
    if (options.engine == "ctranslate2-t5") {
        return create_t5_backend(options.ctranslate2_options);
    }
    return create_m2m100_backend(std::move(options.ctranslate2_options));
}

// Builds the engine backend and logs the "model loaded" event. A GPU failure while loading is logged and
// yields a backend that fails every request with it; every other failure propagates.
std::unique_ptr<TranslationBackend> load_engine_backend(StartupOptions options, WorkerLogEvent loaded_event,
                                                        const WorkerLog& log) {
    try {
        std::unique_ptr<TranslationBackend> backend = build_engine_backend(std::move(options));
        log.write(loaded_event);
        return backend;
    } catch (const GpuInitializationFailed&) {
        log.write(WorkerLogEvent::backend_gpu_initialization_failed);
        return std::make_unique<StartupFailureBackend<GpuInitializationFailed>>();
    } catch (const GpuOutOfMemory&) {
        log.write(WorkerLogEvent::backend_gpu_out_of_memory);
        return std::make_unique<StartupFailureBackend<GpuOutOfMemory>>();
    }
}

// Engine mode: loads the backend the engine name asks for and runs the worker with it. A backend that
// cannot be built (other than for a GPU failure) ends the process with exit code 2.
int run_engine_mode(StartupOptions options, const std::shared_ptr<WorkerLog>& log) {
    std::string compute_provider = options.ctranslate2_options.compute_provider;
    const ModelLoadingEvents events = model_loading_events(compute_provider);
    if (options.cpu_fallback) {
        log->write(WorkerLogEvent::compute_fallback_started);
    }
    log->write(events.loading);
    try {
        std::unique_ptr<TranslationBackend> backend = load_engine_backend(std::move(options), events.loaded, *log);
        return run_worker(std::move(backend), 1, std::move(compute_provider), log);
    } catch (const TranslationFailed& failure) {
        std::cerr << backend_failure_message;
        log->write(WorkerLogEvent::backend_initialization_failed, failure.reason);
        return 2;
    } catch (...) {
        std::cerr << backend_failure_message;
        log->write(WorkerLogEvent::backend_initialization_failed);
        return 2;
    }
}

int run_fixture_mode(const StartupOptions& options, const std::shared_ptr<WorkerLog>& log) {
    const FixtureOptions& fixture_options = options.fixture_options;
    return run_worker(std::make_unique<FixtureBackend>(fixture_options), fixture_options.protocol_version, "cpu", log);
}

int run(int argc, char** argv) {
    std::string log_path;
    try {
        log_path = read_log_path(argc, argv);
    } catch (...) {
        std::cerr << invalid_configuration_message;
        return 2;
    }
    const auto log = std::make_shared<WorkerLog>(std::move(log_path));

    StartupOptions options;
    try {
        options = parse_options(argc, argv);
    } catch (...) {
        std::cerr << invalid_configuration_message;
        log->write(WorkerLogEvent::startup_invalid_configuration);
        return 2;
    }
    log->write(WorkerLogEvent::worker_started);

    if (options.fixture) {
        return run_fixture_mode(options, log);
    }
    return run_engine_mode(std::move(options), log);
}

}  // namespace
}  // namespace halvora

int main(int argc, char** argv) {
    // A host that closes our standard output must not kill the worker: undeliverable frames are lost and
    // the worker goes on until its input ends.
    std::signal(SIGPIPE, SIG_IGN);
    return halvora::run(argc, argv);
}
