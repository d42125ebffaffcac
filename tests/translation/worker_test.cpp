// The worker loop run in-process on pipes, with backends that fail or misbehave in ways the fixture
// backend cannot.
#include "translation/worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>

#include "host_frames.h"
#include "pipe_lines.h"
#include "worker_process.h"

namespace halvora {
namespace {

using ::testing::ElementsAre;

// Reports that it started, then behaves as the given function says.
class ScriptedBackend final : public TranslationBackend {
public:
    using Script = std::function<std::vector<TranslationGroup>(const TranslationRequest&, std::stop_token)>;
    explicit ScriptedBackend(Script script) : script_(std::move(script)) {}

    // Progress 0 of n is reported before the script runs, so a test can read that frame and know
    // that the translation has begun, even if the script then throws or blocks.
    std::vector<TranslationGroup> translate(const TranslationRequest& request, const ProgressCallback& progress,
                                            std::stop_token stop) const override {
        progress(0, request.groups.size());
        return script_(request, std::move(stop));
    }

private:
    Script script_;
};

// run_worker on its own thread, talking through pipes.
class InProcessWorker {
public:
    // The line sources take descriptors from the pipes, so the pipes must be declared before them:
    // members are initialized in declaration order, whatever the order of this list.
    InProcessWorker(ScriptedBackend::Script script, const std::string& log_path)
        : input_(support::make_pipe()),
          output_(support::make_pipe()),
          error_(support::make_pipe()),
          frames_(output_.read.get()),
          errors_(error_.read.get()) {
        // The thread uses the members through this, so the object must outlive it; the destructor
        // waits for that reason. The script and the log path are captured by value and do not
        // depend on the constructor's parameters.
        result_ = std::async(std::launch::async, [this, script = std::move(script), log_path] {
            const int code =
                run_worker(std::make_unique<ScriptedBackend>(script), 1, "cpu", std::make_shared<WorkerLog>(log_path),
                           WorkerStreams{input_.read.get(), output_.write.get(), error_.write.get()});
            // The write ends belong to this object and not to the worker loop. They are closed as
            // soon as the loop returns, because a reader sees end of file only then; otherwise
            // reading to the end would block forever.
            output_.write.close();
            error_.write.close();
            return code;
        });
    }
    // Covers a test that leaves before finish(): closing the input lets the loop end, and the wait
    // keeps the pipes alive until the thread is done with them. After finish() the future is no
    // longer valid, so there is nothing to wait for.
    ~InProcessWorker() {
        input_.write.close();
        if (result_.valid()) {
            result_.wait();
        }
    }

    // ASSERT_TRUE returns from this function only. A failed write marks the test as failed, but
    // the caller carries on.
    void send(const std::string& frame) { ASSERT_TRUE(support::write_bytes(input_.write.get(), frame + "\n")); }
    // The placeholder text makes a missing frame show up as a readable mismatch instead of an
    // exception from an empty optional.
    std::string frame() { return frames_.next().value_or("<end of output>"); }
    // Closing the input ends the worker loop, and get() then waits for its exit code. Call it once
    // only, since get() leaves the future without a result.
    int finish() {
        input_.write.close();
        return result_.get();
    }
    // Reads until the stream ends, which happens only after the loop has returned, so call it
    // after finish().
    std::string error_output() { return errors_.rest(); }

private:
    support::Pipe input_;
    support::Pipe output_;
    support::Pipe error_;
    support::LineSource frames_;
    support::LineSource errors_;
    std::future<int> result_;
};

// The log path stays the same within a test, so several runs append to one file, and events()
// returns the lines of all of them in order.
class WorkerWithScriptedBackend : public ::testing::Test {
protected:
    std::string log_path() const { return (directory.path() / "worker.log").string(); }
    std::vector<std::string> events() const { return support::log_events(log_path()); }

    // Runs one single-group request "r" on a backend with the given script; returns its final frame.
    std::string final_frame_for(ScriptedBackend::Script script) {
        InProcessWorker worker(std::move(script), log_path());
        worker.send(support::hello_frame);
        EXPECT_EQ(worker.frame(), support::hello_reply);
        worker.send(support::translate_frame("r", 1));
        EXPECT_EQ(worker.frame(), support::progress_reply("r", 0, 1));
        std::string final_frame = worker.frame();
        // A failed request does not fail the worker: the exit code stays 0 and standard error
        // stays empty even when the final frame is an error.
        EXPECT_EQ(worker.finish(), 0);
        EXPECT_EQ(worker.error_output(), "");
        return final_frame;
    }

    support::TemporaryDirectory directory;
};

// The lambda keeps its own copy of the exception and throws a copy of that on each call, so one
// script can fail any number of requests.
template <typename Exception>
ScriptedBackend::Script throwing(Exception exception) {
    return
        [exception](const TranslationRequest&, std::stop_token) -> std::vector<TranslationGroup> { throw exception; };
}

TEST_F(WorkerWithScriptedBackend, TurnsEveryFailureReasonIntoInferenceFailedAndLogsIt) {
    EXPECT_EQ(final_frame_for(throwing(TranslationFailed{TranslationFailureReason::unsupported_language})),
              support::error_reply("r", "inference_failed"));
    // Reason 15 is logged as unknown, yet the host receives the same inference_failed code as
    // before. The detail of the reason goes to the log only.
    EXPECT_EQ(final_frame_for(throwing(TranslationFailed{static_cast<TranslationFailureReason>(15)})),
              support::error_reply("r", "inference_failed"));
    // Each run adds three lines. There is no worker started line because run_worker is called
    // directly, without the startup of the executable.
    EXPECT_THAT(events(),
                ElementsAre("INFO worker ready",
                            "ERROR translation failed code=inference_failed reason=unsupported_language",
                            "INFO worker stopped", "INFO worker ready",
                            "ERROR translation failed code=inference_failed reason=unknown", "INFO worker stopped"));
}

TEST_F(WorkerWithScriptedBackend, TurnsGpuFailuresIntoTheirOwnCodes) {
    EXPECT_EQ(final_frame_for(throwing(GpuInitializationFailed{})),
              support::error_reply("r", "gpu_initialization_failed"));
    EXPECT_EQ(final_frame_for(throwing(GpuOutOfMemory{})), support::error_reply("r", "gpu_out_of_memory"));
    // The GPU failures have codes of their own and are logged without a reason key.
    EXPECT_THAT(events(), ElementsAre("INFO worker ready", "ERROR translation failed code=gpu_initialization_failed",
                                      "INFO worker stopped", "INFO worker ready",
                                      "ERROR translation failed code=gpu_out_of_memory", "INFO worker stopped"));
}

TEST_F(WorkerWithScriptedBackend, TurnsAnyOtherExceptionIntoInternalFailure) {
    EXPECT_EQ(final_frame_for(throwing(std::bad_alloc{})), support::error_reply("r", "internal_failure"));
    // An int is not derived from std::exception, so a handler for that type alone would miss it
    // and the request would get no reply.
    EXPECT_EQ(final_frame_for(throwing(42)), support::error_reply("r", "internal_failure"));
    // A result text that is not UTF-8 cannot be quoted.
    EXPECT_EQ(final_frame_for([](const TranslationRequest&, std::stop_token) {
                  // The byte 0xff never occurs in valid UTF-8. The backend itself returns normally
                  // here, so the failure arises while the result is turned into a reply, and the
                  // request must still be answered with an error.
                  return std::vector<TranslationGroup>{{1, "\xff"}};
              }),
              support::error_reply("r", "internal_failure"));
    EXPECT_THAT(events(), ElementsAre("INFO worker ready", "ERROR translation failed code=internal_failure",
                                      "INFO worker stopped", "INFO worker ready",
                                      "ERROR translation failed code=internal_failure", "INFO worker stopped",
                                      "INFO worker ready", "ERROR translation failed code=internal_failure",
                                      "INFO worker stopped"));
}

// Waits for the stop request and then returns a normal result.
std::vector<TranslationGroup> finish_after_stop(const TranslationRequest& request, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate is always false, so notifications and spurious wakeups cannot end the wait;
    // only the stop request does. Without a cancel this call never returns.
    stopped.wait(lock, stop, [] { return false; });
    return {{request.groups.at(0).id, "done"}};
}

TEST_F(WorkerWithScriptedBackend, ABackendThatFinishesAfterACancelIsReportedAsCancelled) {
    InProcessWorker worker(finish_after_stop, log_path());
    worker.send(support::hello_frame);
    EXPECT_EQ(worker.frame(), support::hello_reply);
    worker.send(support::translate_frame("r", 1));
    // Reading the progress frame first makes sure that the backend is already running when the
    // cancel arrives, rather than the request being cancelled before it starts.
    EXPECT_EQ(worker.frame(), support::progress_reply("r", 0, 1));
    worker.send(support::cancel_frame("r"));
    // The backend did return a result with the text "done", but once the cancel has been accepted
    // that result must be dropped and only the cancelled reply sent.
    EXPECT_EQ(worker.frame(), support::cancelled_reply("r"));
    EXPECT_EQ(worker.finish(), 0);
    EXPECT_THAT(events(), ElementsAre("INFO worker ready", "INFO translation canceled", "INFO worker stopped"));
}

TEST_F(WorkerWithScriptedBackend, HealthIsReadyWhileEveryRequestFails) {
    InProcessWorker worker(throwing(GpuOutOfMemory{}), log_path());
    worker.send(support::hello_frame);
    EXPECT_EQ(worker.frame(), support::hello_reply);
    worker.send(support::translate_frame("r", 1));
    EXPECT_EQ(worker.frame(), support::progress_reply("r", 0, 1));
    EXPECT_EQ(worker.frame(), support::error_reply("r", "gpu_out_of_memory"));
    // The request has failed for good by now, but health describes the worker and not its last
    // request, so the reply is the same as for a worker without failures.
    worker.send(support::health_frame);
    EXPECT_EQ(worker.frame(), support::health_reply);
    EXPECT_EQ(worker.finish(), 0);
}

}  // namespace
}  // namespace halvora
