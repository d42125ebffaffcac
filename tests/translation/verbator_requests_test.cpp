// Translate and cancel frames of the verbator executable: results, cancellation, failures, many
// requests at once, and request ids reused right after their final frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host_frames.h"
#include "json/json.h"
#include "worker_process.h"

namespace halvora {
namespace {

using namespace support;

using ::testing::ElementsAre;

// Follows translate requests from the first progress report to their final frame, which is a
// result, an error or a cancellation. start() launches the worker with --fixture and does the
// handshake; the tests then send requests and read replies from the single output stream. Frames
// of different requests may mix there, so tests with several requests sort them by request id or
// compare them without order, while the frames of one request keep their order. The log is
// compared only after wait(), when its last event has been written.
class VerbatorRequests : public ::testing::Test {
protected:
    std::string log_path() const { return (directory.path() / "verbator.log").string(); }
    // A started worker with the handshake done.
    std::unique_ptr<WorkerProcess> start(std::vector<std::string> extra = {}) const {
        std::vector<std::string> all{"--fixture", "--log-path=" + log_path()};
        all.insert(all.end(), extra.begin(), extra.end());
        auto worker = std::make_unique<WorkerProcess>(all);
        worker->send(hello_frame);
        EXPECT_EQ(worker->frame(), hello_reply);
        return worker;
    }
    std::vector<std::string> events() const { return log_events(log_path()); }

    TemporaryDirectory directory;
};

TEST_F(VerbatorRequests, TranslatesEveryGroupWithProgress) {
    // The fixture does not use the chosen provider: the result below still names cpu.
    auto worker = start({"--compute-provider=cuda"});
    // The first id is the smallest 64-bit integer and 4294967296 is 2 to the power of 32, so
    // neither fits in 32 bits. Unknown members are skipped in the frame and in a group. The
    // escaped request id must come back as plain UTF-8, while the quotes and the line feed in the
    // text stay escaped.
    worker->send(R"({"type":"translate","requestId":"r\u00e9","sourceLanguage":"xx","targetLanguage":"de","ignored":1,)"
                 R"("groups":[{"id":-9223372036854775808,"text":"Hello \"you\"\n","extra":true},)"
                 R"({"id":4294967296,"text":""},{"id":3,"text":"Gr\u00fc\u00dfe"}]})");
    EXPECT_EQ(worker->frame(), R"({"type":"progress","requestId":"ré","completedGroups":0,"totalGroups":3})");
    // The fixture reports after each single group, unlike engine mode, where later batches hold up
    // to eight.
    EXPECT_EQ(worker->frame(), R"({"type":"progress","requestId":"ré","completedGroups":1,"totalGroups":3})");
    EXPECT_EQ(worker->frame(), R"({"type":"progress","requestId":"ré","completedGroups":2,"totalGroups":3})");
    EXPECT_EQ(worker->frame(), R"({"type":"progress","requestId":"ré","completedGroups":3,"totalGroups":3})");
    // The fixture puts the target language in front of the text, so even the empty text becomes
    // "[de] ".
    EXPECT_EQ(worker->frame(),
              R"({"type":"result","requestId":"ré","groups":[{"id":-9223372036854775808,"text":"[de] Hello \"you\"\n",)"
              R"("isTruncated":false},{"id":4294967296,"text":"[de] ","isTruncated":false},)"
              R"({"id":3,"text":"[de] Grüße","isTruncated":false}],"computeProvider":"cpu"})");
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
    // A successful request writes no log event.
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready", "INFO worker stopped"));
}

TEST_F(VerbatorRequests, AnswersARequestWithoutGroupsWithAnEmptyResult) {
    // Both options act between groups. With no groups there is nothing to hold, and a worker that
    // held anyway would leave the test waiting for the result.
    auto worker = start({"--fixture-hold-until-cancel", "--fixture-delay-ms=5"});
    worker->send(translate_frame("empty", 0));
    EXPECT_EQ(worker->frame(), progress_reply("empty", 0, 0));
    EXPECT_EQ(worker->frame(), R"({"type":"result","requestId":"empty","groups":[],"computeProvider":"cpu"})");
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
}

TEST_F(VerbatorRequests, FailingFixtureAnswersInferenceFailedAndLogsTheReason) {
    auto worker = start({"--fixture-fail"});
    worker->send(translate_frame("f", 2));
    // The error is the first and only frame of the request, with no progress report before it.
    EXPECT_EQ(worker->frame(), error_reply("f", "inference_failed"));
    // One failed request must not end the worker or keep it from answering.
    worker->send(health_frame);
    EXPECT_EQ(worker->frame(), health_reply);
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready",
                                      "ERROR translation failed code=inference_failed reason=fixture_failure",
                                      "INFO worker stopped"));
}

TEST_F(VerbatorRequests, CancelStopsAHeldRequestAndUnknownIdsAreIgnored) {
    auto worker = start({"--fixture-hold-until-cancel"});
    worker->send(translate_frame("held", 3));
    EXPECT_EQ(worker->frame(), progress_reply("held", 0, 3));
    // The fixture holds after its first group, so this report means that the request is now
    // waiting for a cancel.
    EXPECT_EQ(worker->frame(), progress_reply("held", 1, 3));
    worker->send(cancel_frame("nobody"));
    worker->send(health_frame);
    // An answer to the unknown id would have arrived before this one, so reading the health reply
    // next proves that there was none.
    EXPECT_EQ(worker->frame(), health_reply);
    worker->send(cancel_frame("held"));
    EXPECT_EQ(worker->frame(), cancelled_reply("held"));
    // The id is free again once the request is over.
    worker->send(translate_frame("held", 1));
    EXPECT_EQ(worker->frame(), progress_reply("held", 0, 1));
    // A request with a single group has nothing left to hold before, so it finishes even with the
    // hold option.
    EXPECT_EQ(worker->frame(), progress_reply("held", 1, 1));
    EXPECT_EQ(worker->frame(), fixture_result_reply("held", 1));
    // A cancel that comes after the final frame is ignored like one for an unknown id. The log
    // therefore has one cancel event, not two.
    worker->send(cancel_frame("held"));
    worker->send(shutdown_frame);
    EXPECT_TRUE(worker->remaining_frames().empty());
    EXPECT_EQ(worker->wait(), 0);
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready", "INFO translation canceled",
                                      "INFO worker stopped"));
}

// Holding watches the stop token even when cancellation is otherwise ignored.
TEST_F(VerbatorRequests, HoldEndsOnCancelEvenWhenCancellationIsIgnored) {
    auto worker = start({"--fixture-hold-until-cancel", "--fixture-ignore-cancellation"});
    worker->send(translate_frame("h", 2));
    EXPECT_EQ(worker->frame(), progress_reply("h", 0, 2));
    // Two groups are needed here: with one, the request would finish without ever holding.
    EXPECT_EQ(worker->frame(), progress_reply("h", 1, 2));
    worker->send(cancel_frame("h"));
    EXPECT_EQ(worker->frame(), cancelled_reply("h"));
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
}

TEST_F(VerbatorRequests, EndOfInputStopsRunningRequestsAndStillWritesTheirFinalFrames) {
    auto worker = start({"--fixture-hold-until-cancel"});
    worker->send(translate_frame("a", 2));
    worker->send(translate_frame("b", 2));
    std::vector<std::string> frames;
    // Both requests must have reported their first group before the input closes, so that both are
    // certainly held. Which of them reports first is not fixed, hence the comparison without
    // order.
    for (int index = 0; index < 4; ++index) {
        frames.push_back(worker->frame());
    }
    EXPECT_THAT(frames, ::testing::UnorderedElementsAre(progress_reply("a", 0, 2), progress_reply("a", 1, 2),
                                                        progress_reply("b", 0, 2), progress_reply("b", 1, 2)));
    worker->close_input();
    EXPECT_THAT(worker->remaining_frames(),
                ::testing::UnorderedElementsAre(cancelled_reply("a"), cancelled_reply("b")));
    // End of input is a normal end even with requests running, so the exit code is 0.
    EXPECT_EQ(worker->wait(), 0);
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready", "INFO translation canceled",
                                      "INFO translation canceled", "INFO worker stopped"));
}

TEST_F(VerbatorRequests, ARefusedFrameCancelsTheRunningRequests) {
    auto worker = start({"--fixture-hold-until-cancel"});
    worker->send(translate_frame("a", 2));
    EXPECT_EQ(worker->frame(), progress_reply("a", 0, 2));
    EXPECT_EQ(worker->frame(), progress_reply("a", 1, 2));
    // The refused line gets no reply, but the running request still gets its final frame before
    // the worker exits with code 2.
    worker->send_raw("{\"type\":\"bogus\"}\n");
    EXPECT_THAT(worker->remaining_frames(), ElementsAre(cancelled_reply("a")));
    EXPECT_EQ(worker->wait(), 2);
    EXPECT_EQ(worker->error_output(), invalid_frame_message);
}

// Every held request has reported its first group before any is cancelled, so all of them run at the
// same time; the health probe is answered meanwhile.
TEST_F(VerbatorRequests, ManyHeldRequestsRunAtOnce) {
    constexpr int count = 40;
    auto worker = start({"--fixture-hold-until-cancel"});
    for (int index = 0; index < count; ++index) {
        worker->send(translate_frame("req-" + std::to_string(index), 2));
    }
    std::map<std::string, std::vector<std::string>> frames_by_request;
    // Two reports for each of 40 requests make 80 frames. No cancel has been sent yet, so if the
    // worker ran fewer requests at once, the missing reports would never come and the test would
    // wait here.
    for (int index = 0; index < 2 * count; ++index) {
        const std::string frame = worker->frame();
        const json::Value value = json::parse(frame);
        frames_by_request[value.as_object().at("requestId").as_string()].push_back(frame);
    }
    // Sent after all 80 reports have been read and before any cancel, so the health reply must be
    // the next frame.
    worker->send(health_frame);
    EXPECT_EQ(worker->frame(), health_reply);
    for (int index = 0; index < count; ++index) {
        worker->send(cancel_frame("req-" + std::to_string(index)));
    }
    // Each cancel brings exactly one more frame, and the order among the requests is left open.
    for (int index = 0; index < count; ++index) {
        const std::string frame = worker->frame();
        frames_by_request[json::parse(frame).as_object().at("requestId").as_string()].push_back(frame);
    }
    // Checked first so that a frame with a wrong request id shows up as an extra entry.
    ASSERT_EQ(frames_by_request.size(), static_cast<std::size_t>(count));
    for (const auto& [id, frames] : frames_by_request) {
        // Appending in reading order keeps each request's own sequence, so this comparison is
        // ordered although the requests may mix.
        EXPECT_THAT(frames, ElementsAre(progress_reply(id, 0, 2), progress_reply(id, 1, 2), cancelled_reply(id)));
    }
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
}

// Requests with delays complete side by side; each frame is one whole line, and each request's frames
// come in order.
TEST_F(VerbatorRequests, ConcurrentRequestsEachGetTheirOwnFramesInOrder) {
    constexpr int count = 60;
    constexpr std::size_t groups = 4;
    auto worker = start({"--fixture-delay-ms=3"});
    for (int index = 0; index < count; ++index) {
        worker->send(translate_frame("c" + std::to_string(index), groups));
    }
    std::map<std::string, std::vector<std::string>> frames_by_request;
    // Each request sends five progress reports, 0 to 4, and one result: 60 * (4 + 2) = 360 frames.
    for (std::size_t index = 0; index < count * (groups + 2); ++index) {
        const std::string frame = worker->frame();
        // Parsing also checks that lines are whole: if two requests wrote into each other's line,
        // it would no longer be valid JSON.
        frames_by_request[json::parse(frame).as_object().at("requestId").as_string()].push_back(frame);
    }
    ASSERT_EQ(frames_by_request.size(), static_cast<std::size_t>(count));
    for (const auto& [id, frames] : frames_by_request) {
        EXPECT_THAT(frames, ElementsAre(progress_reply(id, 0, groups), progress_reply(id, 1, groups),
                                        progress_reply(id, 2, groups), progress_reply(id, 3, groups),
                                        progress_reply(id, 4, groups), fixture_result_reply(id, groups)));
    }
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
}

// A host may reuse a request id as soon as it has read the request's final frame.
TEST_F(VerbatorRequests, ReusesARequestIdRightAfterItsFinalFrame) {
    auto worker = start();
    // The id has to be free by the time the host can read the final frame. If it were released
    // later, the next request could arrive first and be refused as a duplicate. That depends on
    // timing, so the test tries it 300 times.
    for (int round = 0; round < 300; ++round) {
        worker->send(translate_frame("same", 1));
        // ASSERT ends the test at the first mismatch, since the following rounds would be out of
        // step with the worker.
        ASSERT_EQ(worker->frame(), progress_reply("same", 0, 1));
        ASSERT_EQ(worker->frame(), progress_reply("same", 1, 1));
        ASSERT_EQ(worker->frame(), fixture_result_reply("same", 1)) << "round " << round;
    }
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
    // A refused id would have left the message for an invalid frame here.
    EXPECT_EQ(worker->error_output(), "");
}

TEST_F(VerbatorRequests, ReusingTheIdOfARequestStillRunningIsRefused) {
    auto worker = start({"--fixture-hold-until-cancel"});
    worker->send(translate_frame("dup", 2));
    EXPECT_EQ(worker->frame(), progress_reply("dup", 0, 2));
    EXPECT_EQ(worker->frame(), progress_reply("dup", 1, 2));
    // Treated as an invalid frame and not as a failed request: the second request gets no frame,
    // the running one is cancelled, and the worker ends with code 2.
    worker->send(translate_frame("dup", 1));
    EXPECT_THAT(worker->remaining_frames(), ElementsAre(cancelled_reply("dup")));
    EXPECT_EQ(worker->wait(), 2);
    EXPECT_EQ(worker->error_output(), invalid_frame_message);
}

TEST_F(VerbatorRequests, AcceptsARequestIdOf256Bytes) {
    auto worker = start();
    // The longest id accepted; one of 257 bytes is refused. It must also come back uncut in each
    // reply.
    const std::string id(256, 'i');
    worker->send(translate_frame(id, 1));
    EXPECT_EQ(worker->frame(), progress_reply(id, 0, 1));
    EXPECT_EQ(worker->frame(), progress_reply(id, 1, 1));
    EXPECT_EQ(worker->frame(), fixture_result_reply(id, 1));
    worker->send(shutdown_frame);
    EXPECT_EQ(worker->wait(), 0);
}

}  // namespace
}  // namespace halvora
