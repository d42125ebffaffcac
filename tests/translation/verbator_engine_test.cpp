// The verbator executable in engine mode with the committed copy models of both families: results,
// progress at the batch boundaries, cancellation, request failures and startup failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host_frames.h"
#include "worker_process.h"

namespace halvora {
namespace {

using namespace support;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts the worker as a child process and compares its output, frame by frame and in order, with
// replies built from the request that was sent. Most tests open with start(), which completes the
// handshake, send requests and read their frames, then end with stop(), which shows that no
// unexpected frame was left over. The log is read only after the worker has ended. All workers of
// one test write to the same log path, so their lines pile up unless the test removes the file in
// between.
const std::string models_dir = HALVORA_TEST_MODELS_DIR;

// One engine option together with the copy model that belongs to it; the directory is relative to
// models_dir. The two must be changed together, since arguments() derives the engine, model and
// tokenizer options from one entry.
struct ModelFamily {
    const char* engine;
    const char* directory;
};
const ModelFamily m2m100{"ctranslate2", "m2m100-copy"};
const ModelFamily t5{"ctranslate2-t5", "t5-copy"};

// Builds the expected frame by plain concatenation, so ids, texts and group order must match
// exactly. Texts are pasted in unescaped and must already be JSON string contents. Each group is
// written as not truncated, so a reply that reports a truncated group cannot match.
std::string result_reply(const std::string& request_id,
                         const std::vector<std::pair<std::int64_t, std::string>>& groups) {
    std::string frame = R"({"type":"result","requestId":")" + request_id + R"(","groups":[)";
    for (std::size_t index = 0; index < groups.size(); ++index) {
        frame += index == 0 ? "" : ",";
        frame += R"({"id":)" + std::to_string(groups[index].first) + R"(,"text":")" + groups[index].second +
                 R"(","isTruncated":false})";
    }
    return frame + R"(],"computeProvider":"cpu"})";
}

class VerbatorEngine : public ::testing::Test {
protected:
    std::string log_path() const { return (directory.path() / "verbator.log").string(); }
    std::vector<std::string> events() const { return log_events(log_path()); }

    // Puts extra after the common options. An option that is already in the list cannot be
    // overridden this way, because the worker refuses a repeated name; such a value has to be
    // replaced in the returned list.
    std::vector<std::string> arguments(const ModelFamily& family, std::vector<std::string> extra = {}) const {
        const std::string model = models_dir + "/" + family.directory;
        // The explicit std::string is needed because both operands would otherwise be character
        // pointers, which cannot be added.
        std::vector<std::string> all{"--log-path=" + log_path(), std::string("--engine=") + family.engine,
                                     "--model-path=" + model,    "--tokenizer-path=" + model + "/sentencepiece.model",
                                     "--language-map=en=en",     "--language-map=de=de",
                                     "--language-map=fr=fr"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // A started worker with the handshake done.
    std::unique_ptr<WorkerProcess> start(const ModelFamily& family, std::vector<std::string> extra = {}) const {
        auto worker = std::make_unique<WorkerProcess>(arguments(family, std::move(extra)));
        worker->send(hello_frame);
        EXPECT_EQ(worker->frame(), hello_reply);
        return worker;
    }

    // Reading the remaining frames blocks until the worker's output ends, so a surplus reply to
    // any earlier request shows up here. Only then is the exit code collected, and it must be 0.
    static void stop(WorkerProcess& worker) {
        worker.send(shutdown_frame);
        EXPECT_THAT(worker.remaining_frames(), IsEmpty());
        EXPECT_EQ(worker.wait(), 0);
    }

    TemporaryDirectory directory;
};

TEST_F(VerbatorEngine, TranslatesSeveralGroupsWithEitherModelFamily) {
    // The ids are neither consecutive nor all positive, so the reply has to carry the caller's ids
    // in the caller's order rather than numbers of its own.
    const std::vector<std::pair<std::int64_t, std::string>> groups{{1, "Hello world"},
                                                                   {-5, "Good morning"},
                                                                   {7, "Good night"}};
    for (const ModelFamily& family : {m2m100, t5}) {
        SCOPED_TRACE(family.engine);
        auto worker = start(family);
        worker->send(translate_frame("r", "de", groups));
        // Progress counts finished groups. The first group forms a batch alone and the other two
        // follow together, which gives 0, 1 and 3 with no report at 2.
        EXPECT_EQ(worker->frame(), progress_reply("r", 0, 3));
        EXPECT_EQ(worker->frame(), progress_reply("r", 1, 3));
        EXPECT_EQ(worker->frame(), progress_reply("r", 3, 3));
        // The copy models give their input back; these phrases also come back whole from an installed
        // CTranslate2 whose int8 products saturate (other phrases, such as "It is late", do not).
        EXPECT_EQ(worker->frame(), result_reply("r", groups));
        stop(*worker);
    }
    // The log is kept between the two workers, so it holds five lines for each family, one run
    // after the other.
    EXPECT_THAT(events(),
                ElementsAre("INFO worker started", "INFO model loading compute_provider=cpu",
                            "INFO model loaded compute_provider=cpu", "INFO worker ready", "INFO worker stopped",
                            "INFO worker started", "INFO model loading compute_provider=cpu",
                            "INFO model loaded compute_provider=cpu", "INFO worker ready", "INFO worker stopped"));
}

TEST_F(VerbatorEngine, ReportsProgressAtTheBatchBoundaries) {
    struct Case {
        std::size_t groups;
        std::vector<std::size_t> completed;
    };
    // After a first batch of one group, batches hold up to eight. Ten groups therefore split into
    // 1, 8 and 1, reported as 0, 1, 9 and 10, while nine groups end exactly on a full batch and
    // get no further report.
    const Case cases[] = {{1, {0, 1}}, {9, {0, 1, 9}}, {10, {0, 1, 9, 10}}};
    // With this option the worker goes from cuda to cpu at startup, which the log check below
    // expects as a line before the model loads. One worker serves all three requests, so the model
    // is loaded once.
    auto worker = start(m2m100, {"--cpu-fallback"});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.groups);
        const std::string id = "r" + std::to_string(test.groups);
        std::vector<std::pair<std::int64_t, std::string>> groups;
        for (std::size_t index = 0; index < test.groups; ++index) {
            groups.emplace_back(static_cast<std::int64_t>(index), index % 2 == 0 ? "Good night" : "Hello world");
        }
        worker->send(translate_frame(id, "fr", groups));
        for (const std::size_t completed : test.completed) {
            EXPECT_EQ(worker->frame(), progress_reply(id, completed, test.groups));
        }
        EXPECT_EQ(worker->frame(), result_reply(id, groups));
    }
    stop(*worker);
    EXPECT_THAT(events(),
                ElementsAre("INFO worker started", "INFO compute fallback started from=cuda to=cpu",
                            "INFO model loading compute_provider=cpu", "INFO model loaded compute_provider=cpu",
                            "INFO worker ready", "INFO worker stopped"));
}

// The total of 161 is 1 + 20 * 8, so each batch after the first is full and the progress values
// run 9, 17, 25 and so on up to 161.
TEST_F(VerbatorEngine, ACancelBetweenBatchesEndsTheRequestAsCancelled) {
    // Far more groups than can be translated before the cancel arrives.
    constexpr std::size_t total = 161;
    auto worker = start(t5);
    worker->send(translate_frame("long", total));
    EXPECT_EQ(worker->frame(), progress_reply("long", 0, total));
    EXPECT_EQ(worker->frame(), progress_reply("long", 1, total));
    worker->send(cancel_frame("long"));
    std::string frame = worker->frame();
    // How many batches finish before the cancel is noticed depends on timing, so any run of
    // correct progress frames is accepted. The first frame that breaks the run must be the
    // cancelled reply; if the cancel had no effect, the run would reach 161 and the result frame
    // would fail the comparison.
    for (std::size_t completed = 9; frame == progress_reply("long", completed, total); completed += 8) {
        frame = worker->frame();
    }
    EXPECT_EQ(frame, cancelled_reply("long"));
    stop(*worker);
    EXPECT_THAT(events(), ::testing::Contains("INFO translation canceled"));
}

TEST_F(VerbatorEngine, KeepsBlankGroupsAndWhatLiesBetweenTheSentencesWithEitherModelFamily) {
    // Texts as JSON string contents; the copy models give every sentence back, these phrases also from an
    // installed CTranslate2 whose int8 products saturate.
    const std::vector<std::pair<std::int64_t, std::string>> groups{{1, "Hello world. Good morning!"},
                                                                   {2, ""},
                                                                   {3, R"( \r\n\t )"},
                                                                   {4, R"(  Hello world.\r\nGood night.  )"}};
    // Only the fourth group depends on the option, so a case holds just its expected text. The
    // empty and the whitespace-only group must come back unchanged in both modes.
    struct Case {
        const char* option;
        const char* last_text;
    };
    // As one engine input, the text loses its spaces and line breaks to the tokenizer.
    const Case cases[] = {{"--sentence-split=on", R"(  Hello world.\r\nGood night.  )"},
                          {"--sentence-split=off", "Hello world. Good night."}};
    for (const ModelFamily& family : {m2m100, t5}) {
        SCOPED_TRACE(family.engine);
        for (const Case& test : cases) {
            SCOPED_TRACE(test.option);
            auto worker = start(family, {test.option});
            worker->send(translate_frame("r", "en", groups));
            // Blank groups count towards progress like the others: four groups make one batch of
            // one and one of three.
            EXPECT_EQ(worker->frame(), progress_reply("r", 0, 4));
            EXPECT_EQ(worker->frame(), progress_reply("r", 1, 4));
            EXPECT_EQ(worker->frame(), progress_reply("r", 4, 4));
            std::vector<std::pair<std::int64_t, std::string>> expected = groups;
            expected.back().second = test.last_text;
            EXPECT_EQ(worker->frame(), result_reply("r", expected));
            stop(*worker);
        }
    }
}

// With a single group, progress can only be 0 or 1, so the cancelled reply directly after 0 shows
// that the request ended inside the group. The translated text is never compared, so the document
// may use a phrase that the copy model does not always give back whole.
TEST_F(VerbatorEngine, ACancelInTheMiddleOfALargeDocumentEndsIt) {
    // One group of 10,000 sentences: hundreds of engine calls without a progress report between them.
    std::string document;
    for (int sentence = 0; sentence < 10000; ++sentence) {
        document += sentence % 2 == 0 ? "Good night. " : "It is late. ";
    }
    auto worker = start(m2m100);
    worker->send(translate_frame("document", "en", {{1, document}}));
    EXPECT_EQ(worker->frame(), progress_reply("document", 0, 1));
    worker->send(cancel_frame("document"));
    EXPECT_EQ(worker->frame(), cancelled_reply("document"));
    // The worker goes on with the next request.
    worker->send(translate_frame("next", "en", {{1, "Good night."}}));
    EXPECT_EQ(worker->frame(), progress_reply("next", 0, 1));
    EXPECT_EQ(worker->frame(), progress_reply("next", 1, 1));
    EXPECT_EQ(worker->frame(), result_reply("next", {{1, "Good night."}}));
    stop(*worker);
}

TEST_F(VerbatorEngine, ALanguageMissingFromTheMapFailsTheRequest) {
    for (const ModelFamily& family : {m2m100, t5}) {
        SCOPED_TRACE(family.engine);
        auto worker = start(family);
        // The map given by arguments() holds en, de and fr, so "it" has no entry. The error is the
        // first frame of the request: no progress report of 0 comes before it.
        worker->send(translate_frame("unmapped", "it", {{1, "Hello world"}}));
        EXPECT_EQ(worker->frame(), error_reply("unmapped", "inference_failed"));
        // The worker goes on with the next request.
        worker->send(translate_frame("mapped", "en", {{2, "Good night"}}));
        EXPECT_EQ(worker->frame(), progress_reply("mapped", 0, 1));
        EXPECT_EQ(worker->frame(), progress_reply("mapped", 1, 1));
        EXPECT_EQ(worker->frame(), result_reply("mapped", {{2, "Good night"}}));
        stop(*worker);
    }
    // Both workers wrote to the same log, and each refused one request, hence exactly two such
    // lines.
    EXPECT_THAT(events(),
                ::testing::Contains("ERROR translation failed code=inference_failed reason=unsupported_language")
                    .Times(2));
}

TEST_F(VerbatorEngine, AModelThatCannotBeLoadedEndsStartup) {
    const std::string model = models_dir + "/m2m100-copy";
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* event;
    };
    const Case cases[] = {
        {"missing model directory",
         {"--model-path=" + (directory.path() / "missing").string()},
         "ERROR backend initialization failed code=backend_initialization_failed reason=inference_error"},
        {"missing tokenizer",
         {"--tokenizer-path=" + (directory.path() / "missing.model").string()},
         "ERROR backend initialization failed code=backend_initialization_failed reason=tokenizer_load_failed"},
        {"model directory as tokenizer",
         {"--tokenizer-path=" + model},
         "ERROR backend initialization failed code=backend_initialization_failed reason=tokenizer_load_failed"},
        {"model file as tokenizer",
         {"--tokenizer-path=" + model + "/config.json"},
         "ERROR backend initialization failed code=backend_initialization_failed reason=tokenizer_load_failed"},
    };
    // These workers are constructed directly, because start() would wait for a handshake reply
    // that a failed startup never sends. Standard output must end without a frame, and the exit
    // code is 2.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The log check below lists all lines, so those of the previous case have to go. Removing
        // a file that does not exist yet is no error.
        std::filesystem::remove(log_path());
        // Later options of the same name are refused, so the broken path replaces the good one.
        std::vector<std::string> all = arguments(m2m100);
        // Keeps the name up to and including the equals sign, such as "--model-path=" from the
        // first case, so that the prefix matches that one option and not a longer name.
        const std::string option = test.extra[0].substr(0, test.extra[0].find('=') + 1);
        for (std::string& argument : all) {
            if (argument.starts_with(option)) {
                argument = test.extra[0];
            }
        }
        WorkerProcess worker(all);
        EXPECT_THAT(worker.remaining_frames(), IsEmpty());
        EXPECT_EQ(worker.wait(), 2);
        EXPECT_EQ(worker.error_output(), "verbator: backend initialization failed\n");
        EXPECT_THAT(events(),
                    ElementsAre("INFO worker started", "INFO model loading compute_provider=cpu", test.event));
    }
}

// Unlike a model that cannot be loaded, an unusable GPU does not end startup: the handshake and
// the health request are answered, and only translations fail. The test needs an environment where
// cuda cannot be used, and it leaves out the fallback option, which would move the work to the
// cpu.
TEST_F(VerbatorEngine, AGpuThatCannotBeUsedFailsEveryRequestWhileTheWorkerRuns) {
    for (const ModelFamily& family : {m2m100, t5}) {
        SCOPED_TRACE(family.engine);
        std::filesystem::remove(log_path());
        auto worker = start(family, {"--compute-provider=cuda"});
        worker->send(health_frame);
        EXPECT_EQ(worker->frame(), health_reply);
        // Two requests show that the failure lasts: the second gets the same error as the first,
        // and each adds its own line to the log.
        for (const char* id : {"a", "b"}) {
            worker->send(translate_frame(id, "de", {{1, "Hello world"}}));
            EXPECT_EQ(worker->frame(), error_reply(id, "gpu_initialization_failed"));
        }
        stop(*worker);
        EXPECT_EQ(worker->error_output(), "");
        EXPECT_THAT(events(),
                    ElementsAre("INFO worker started", "INFO model loading compute_provider=cuda",
                                "ERROR backend initialization failed code=gpu_initialization_failed",
                                "INFO worker ready", "ERROR translation failed code=gpu_initialization_failed",
                                "ERROR translation failed code=gpu_initialization_failed", "INFO worker stopped"));
    }
}

}  // namespace
}  // namespace halvora
