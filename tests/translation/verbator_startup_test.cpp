// The command line of the verbator executable: refusals, their message and log event, and the
// llama-cpp engine, which is accepted but cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_frames.h"
#include "worker_process.h"

namespace halvora {
namespace {

using namespace support;

using ::testing::ElementsAre;

// Each test gets its own temporary directory, and the log path lies inside it. An empty directory
// after a run therefore proves that no log file was created.
class VerbatorStartup : public ::testing::Test {
protected:
    std::string log_path() const { return (directory.path() / "verbator.log").string(); }
    std::string log_option() const { return "--log-path=" + log_path(); }

    // Runs the worker with the arguments and no input; expects nothing on standard output.
    void run_refused(const std::vector<std::string>& arguments, const std::string& message) {
        // The input is closed at once, so a worker that accepted its arguments by mistake would
        // reach end of input and exit instead of hanging the test. Standard output is read to its
        // end before wait(), and the message must match exactly, including its line feed.
        WorkerProcess worker(arguments);
        worker.close_input();
        EXPECT_TRUE(worker.remaining_frames().empty());
        // Exit code 2 covers a refused command line as well as an engine that cannot start, so
        // only the message and the log tell the two apart.
        EXPECT_EQ(worker.wait(), 2);
        EXPECT_EQ(worker.error_output(), message);
    }

    TemporaryDirectory directory;
};

TEST_F(VerbatorStartup, RefusesAnEmptyCommandLine) {
    run_refused({}, invalid_configuration_message);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST_F(VerbatorStartup, RefusesAnEmptyOrRepeatedLogPathWithoutLogging) {
    run_refused({"--fixture", "--log-path="}, invalid_configuration_message);
    // Both options name the same usable path, yet the repetition alone is refused, and neither
    // occurrence is used for logging.
    run_refused({"--fixture", log_option(), log_option()}, invalid_configuration_message);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST_F(VerbatorStartup, LogsARefusedCommandLine) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--fixture", "--bogus", log_option()},
          std::vector<std::string>{log_option(), "--fixture", "--cpu-fallback"},
          std::vector<std::string>{log_option(), "--fixture-fail"},
          std::vector<std::string>{log_option(), "--fixture", "--model-path=/models/m2m100"}}) {
        // All four runs append to one log file, which gives the four identical events below. The
        // position of the log option must not matter: it comes last in the first case and first in
        // the others, and each refusal is still logged.
        run_refused(arguments, invalid_configuration_message);
    }
    EXPECT_THAT(log_events(log_path()), ElementsAre("ERROR worker startup failed code=invalid_configuration",
                                                    "ERROR worker startup failed code=invalid_configuration",
                                                    "ERROR worker startup failed code=invalid_configuration",
                                                    "ERROR worker startup failed code=invalid_configuration"));
}

TEST_F(VerbatorStartup, FixtureModeReportsCpuWhateverTheComputeProvider) {
    // Asking for cuda has no effect in fixture mode: the usual hello reply is expected, and the
    // log below holds no model loading line between started and ready.
    WorkerProcess worker({"--compute-provider=cuda", "--fixture", log_option()});
    worker.send(hello_frame);
    EXPECT_EQ(worker.frame(), hello_reply);
    worker.send(translate_frame("p", 1));
    EXPECT_EQ(worker.frame(), progress_reply("p", 0, 1));
    EXPECT_EQ(worker.frame(), progress_reply("p", 1, 1));
    EXPECT_EQ(worker.frame(), fixture_result_reply("p", 1));
    // End of input is the normal way to stop the worker: it exits with 0, leaves standard error
    // empty and logs the stopped line last.
    worker.close_input();
    EXPECT_EQ(worker.wait(), 0);
    EXPECT_EQ(worker.error_output(), "");
    EXPECT_THAT(log_events(log_path()), ElementsAre("INFO worker started", "INFO worker ready", "INFO worker stopped"));
}

TEST_F(VerbatorStartup, LlamaCppEngineIsAcceptedButCannotStart) {
    run_refused({"--engine=llama-cpp", "--model-path=/models/llama.gguf", "--language-map=en=English",
                 "--compute-provider=vulkan", "--prompt-template=Translate {input} into {target}", log_option()},
                "verbator: backend initialization failed\n");
    // The worker started and model loading lines show that the arguments were accepted. A refused
    // command line logs only the startup failure, whereas here the failure comes from the backend
    // and carries a reason.
    EXPECT_THAT(log_events(log_path()),
                ElementsAre("INFO worker started", "INFO model loading compute_provider=vulkan",
                            "ERROR backend initialization failed code=backend_initialization_failed "
                            "reason=engine_unavailable"));
}

}  // namespace
}  // namespace halvora
