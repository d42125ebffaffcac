/*
 * Checks the text of worker log lines and the way they reach a file. The line tests call
 * format_log_line with a fixed time, so the whole output can be compared, and they cast plain
 * integers to the event and reason enums, which pins the numeric values along with the words. The
 * file tests write through WorkerLog into a temporary directory. They read the lines back through
 * log_events, which takes off the timestamps because write() is given no time.
 */
#include "translation/worker_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "worker_process.h"

namespace halvora {
namespace {

using namespace std::chrono;

// 2025-01-31T23:59:07.004Z
const system_clock::time_point sample_time = system_clock::time_point{seconds{1738367947} + milliseconds{4}};

TEST(WorkerLogLine, HasUtcTimestampWithThreeDigitMilliseconds) {
    EXPECT_EQ(format_log_line(sample_time, WorkerLogEvent::worker_ready, TranslationFailureReason::none),
              "2025-01-31T23:59:07.004Z INFO worker ready\n");
    // Adding 41 ms to the 4 ms of the sample gives 45, which must be padded to 045. The reason
    // follows the code as a further key on the same line.
    EXPECT_EQ(format_log_line(sample_time + milliseconds{41}, WorkerLogEvent::translation_inference_failed,
                              TranslationFailureReason::unsupported_language),
              "2025-01-31T23:59:07.045Z ERROR translation failed code=inference_failed reason=unsupported_language\n");
    // A default time point is the epoch, so every field of the timestamp is at its smallest value
    // and must still have its full width.
    EXPECT_EQ(format_log_line(system_clock::time_point{}, WorkerLogEvent::worker_stopped,
                              TranslationFailureReason::none),
              "1970-01-01T00:00:00.000Z INFO worker stopped\n");
}

// The event is held as an int so that the table can also list a number outside the run from 0 to
// 22.
struct EventCase {
    int value;
    const char* level_and_text;
};

TEST(WorkerLogLine, WritesTheLevelAndTextOfEveryEvent) {
    // Each number is paired with its text, so inserting or reordering events makes a row fail. The
    // value -1 lies outside the run and must still give a complete ERROR line, the same one as 22.
    const EventCase cases[] = {
        {0, "INFO worker started"},
        {1, "INFO compute fallback started from=cuda to=cpu"},
        {2, "INFO model loading compute_provider=cpu"},
        {3, "INFO model loading compute_provider=cuda"},
        {4, "INFO model loading compute_provider=vulkan"},
        {5, "INFO model loaded compute_provider=cpu"},
        {6, "INFO model loaded compute_provider=cuda"},
        {7, "INFO model loaded compute_provider=vulkan"},
        {8, "INFO worker ready"},
        {9, "INFO worker stopped"},
        {10, "ERROR worker startup failed code=invalid_configuration"},
        {11, "ERROR backend initialization failed code=backend_initialization_failed"},
        {12, "ERROR backend initialization failed code=gpu_initialization_failed"},
        {13, "ERROR translation failed code=gpu_initialization_failed"},
        {14, "ERROR backend initialization failed code=gpu_out_of_memory"},
        {15, "ERROR translation failed code=gpu_out_of_memory"},
        {16, "ERROR protocol failed code=invalid_frame"},
        {17, "ERROR protocol failed code=frame_too_large"},
        {18, "ERROR protocol failed code=incompatible_version"},
        {19, "INFO translation canceled"},
        {20, "ERROR translation failed code=inference_failed"},
        {21, "ERROR translation failed code=internal_failure"},
        {22, "ERROR worker failed code=unknown"},
        {-1, "ERROR worker failed code=unknown"},
    };
    for (const EventCase& event : cases) {
        // With the reason none, the line must end right after the event text, with no empty reason
        // key.
        EXPECT_EQ(format_log_line(sample_time, static_cast<WorkerLogEvent>(event.value),
                                  TranslationFailureReason::none),
                  std::string("2025-01-31T23:59:07.004Z ") + event.level_and_text + "\n")
            << "event " << event.value;
    }
}

TEST(WorkerLogLine, WritesTheReasonWordOfEveryReason) {
    // The index is the numeric value of the reason. Entry 0 only keeps the others aligned and is
    // not read, as the loop starts at 1; value 3, for example, must give unsupported_language.
    const char* words[] = {"",
                           "engine_unavailable",
                           "tokenizer_load_failed",
                           "unsupported_language",
                           "source_encoding_failed",
                           "detokenization_failed",
                           "target_language_token_missing",
                           "empty_translation",
                           "batch_size_mismatch",
                           "host_out_of_memory",
                           "vocabulary_mismatch",
                           "gpu_kernel_unavailable",
                           "gpu_library_failure",
                           "inference_error",
                           "fixture_failure",
                           "unknown"};
    for (int value = 1; value <= 15; ++value) {
        EXPECT_EQ(format_log_line(sample_time, WorkerLogEvent::translation_inference_failed,
                                  static_cast<TranslationFailureReason>(value)),
                  std::string("2025-01-31T23:59:07.004Z ERROR translation failed code=inference_failed reason=") +
                      words[value] + "\n");
    }
    // 99 is past the end of the table and is written as unknown. The reason is appended although
    // the event is an INFO one, so the formatter does not limit reasons to failures.
    EXPECT_EQ(format_log_line(sample_time, WorkerLogEvent::worker_ready, static_cast<TranslationFailureReason>(99)),
              "2025-01-31T23:59:07.004Z INFO worker ready reason=unknown\n");
}

TEST(WorkerLogFile, CreatesThePrivateFileOnFirstLineAndAppends) {
    support::TemporaryDirectory directory;
    const auto path = directory.path() / "worker.log";
    const WorkerLog log(path.string());
    // Constructing the log must not touch the disk; the file appears with the first write.
    EXPECT_FALSE(std::filesystem::exists(path));
    log.write(WorkerLogEvent::worker_started);
    log.write(WorkerLogEvent::translation_inference_failed, TranslationFailureReason::fixture_failure);
    // A second log object on the same path must append. If opening truncated the file, the two
    // earlier lines would be missing from the result below.
    WorkerLog(path.string()).write(WorkerLogEvent::worker_stopped);

    EXPECT_EQ(support::log_events(path),
              (std::vector<std::string>{"INFO worker started",
                                        "ERROR translation failed code=inference_failed reason=fixture_failure",
                                        "INFO worker stopped"}));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // 0777 without 0600 leaves the mask 0177: owner execute and every group and other bit. Mode
    // 0600 gives 0 here, while 0644 would leave 044 and fail.
    EXPECT_EQ(status.st_mode & 0777 & ~0600u, 0u);
    // Only some owner access is required rather than exactly 0600, because the process umask may
    // clear permission bits when a file is created.
    EXPECT_NE(status.st_mode & 0600, 0u);
}

TEST(WorkerLogFile, LosesLinesSilentlyWhenTheFileCannotBeOpened) {
    support::TemporaryDirectory directory;
    // The parent directory does not exist, so the file cannot be opened. The write must return
    // without throwing, and it must not create the directory to make the open succeed.
    const auto path = directory.path() / "missing" / "worker.log";
    WorkerLog(path.string()).write(WorkerLogEvent::worker_started);
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    // No path: logging is off.
    WorkerLog("").write(WorkerLogEvent::worker_started);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
}  // namespace halvora
