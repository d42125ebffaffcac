// The frame protocol of the verbator executable, driven through its standard streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_frames.h"
#include "worker_process.h"

namespace halvora {
namespace {

using namespace support;

using ::testing::ElementsAre;

// Feeds single lines to the worker, started with --fixture, and checks which it accepts, what it
// answers and how it ends. A test builds a WorkerProcess from arguments(), sends its lines, reads
// the replies in order, waits for the exit and only then compares the log, whose last event is
// written at the end. Shutdown and end of input lead to exit code 0, while a refused or overlong
// line leads to 2. send_raw() leaves the line ending to the test, which matters wherever the
// ending itself is being checked.
class VerbatorProtocol : public ::testing::Test {
protected:
    std::string log_path() const { return (directory.path() / "verbator.log").string(); }
    std::vector<std::string> arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> all{"--fixture", "--log-path=" + log_path()};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    std::vector<std::string> events() const { return log_events(log_path()); }

    TemporaryDirectory directory;
};

TEST_F(VerbatorProtocol, AnswersHelloAndHealthAndStopsOnShutdown) {
    WorkerProcess worker(arguments());
    worker.send(hello_frame);
    EXPECT_EQ(worker.frame(), hello_reply);
    // Member order does not matter, and members the worker does not know are skipped whatever
    // their value, even a nested one or one named like a frame type.
    worker.send(R"({"health":0,"type":"health","extra":[1,{"a":null}]})");
    EXPECT_EQ(worker.frame(), health_reply);
    worker.send(shutdown_frame);
    EXPECT_TRUE(worker.remaining_frames().empty());
    EXPECT_EQ(worker.wait(), 0);
    EXPECT_EQ(worker.error_output(), "");
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready", "INFO worker stopped"));
}

TEST_F(VerbatorProtocol, ShutdownAsFirstFrameWritesNothing) {
    WorkerProcess worker(arguments());
    // Shutdown needs no handshake, unlike health, cancel and translate, which are refused before
    // hello.
    worker.send(shutdown_frame);
    EXPECT_TRUE(worker.remaining_frames().empty());
    EXPECT_EQ(worker.wait(), 0);
}

TEST_F(VerbatorProtocol, AcceptsCarriageReturnAndALastLineWithoutLineFeed) {
    WorkerProcess worker(arguments());
    worker.send_raw(hello_frame + "\r\n");
    EXPECT_EQ(worker.frame(), hello_reply);
    // Without a line feed the frame is complete only at end of input, so close_input() has to come
    // before the reply is read.
    worker.send_raw(health_frame);
    worker.close_input();
    EXPECT_THAT(worker.remaining_frames(), ElementsAre(health_reply));
    EXPECT_EQ(worker.wait(), 0);
    EXPECT_EQ(worker.error_output(), "");
}

TEST_F(VerbatorProtocol, WrongVersionIsAnsweredWithOwnVersionAndClosesTheHandshake) {
    WorkerProcess worker(arguments());
    // A wrong version is answered, not refused: the reply tells the host which version the worker
    // speaks, and the worker keeps reading so that the host can try again.
    worker.send(R"({"type":"hello","protocolVersion":7})");
    EXPECT_EQ(worker.frame(), hello_reply);
    worker.send(hello_frame);
    EXPECT_EQ(worker.frame(), hello_reply);
    worker.send(health_frame);
    EXPECT_EQ(worker.frame(), health_reply);
    // A wrong hello after a good one takes the handshake back. The health frame that follows is
    // therefore treated as sent before hello and ends the worker.
    worker.send(R"({"type":"hello","protocolVersion":-1})");
    EXPECT_EQ(worker.frame(), hello_reply);
    worker.send(health_frame);
    EXPECT_TRUE(worker.remaining_frames().empty());
    EXPECT_EQ(worker.wait(), 2);
    EXPECT_EQ(worker.error_output(), invalid_frame_message);
    // "worker ready" comes before the version errors, so it does not depend on a handshake. The
    // two wrong versions are logged without ending the worker; only the third error does that.
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready",
                                      "ERROR protocol failed code=incompatible_version",
                                      "ERROR protocol failed code=incompatible_version",
                                      "ERROR protocol failed code=invalid_frame", "INFO worker stopped"));
}

TEST_F(VerbatorProtocol, SpeaksTheConfiguredFixtureProtocolVersion) {
    WorkerProcess worker(arguments({"--fixture-protocol-version=0"}));
    // The replies are spelled out here because the shared constants carry the default version. The
    // configured one must show up in both the hello and the health reply.
    worker.send(R"({"type":"hello","protocolVersion":0})");
    EXPECT_EQ(worker.frame(), R"({"type":"hello","protocolVersion":0})");
    worker.send(health_frame);
    EXPECT_EQ(worker.frame(), R"({"type":"health","protocolVersion":0,"status":"ready"})");
    worker.close_input();
    EXPECT_EQ(worker.wait(), 0);
}

// One line that the worker must refuse. The name becomes part of the GoogleTest test name, so it
// has to be unique and made of letters, digits or underscores. The line is stored without its line
// feed.
struct RefusedFrame {
    const char* name;
    bool after_handshake;
    std::string line;
};

class VerbatorRefusedFrame : public VerbatorProtocol, public ::testing::WithParamInterface<RefusedFrame> {};

TEST_P(VerbatorRefusedFrame, EndsTheWorkerWithExitCode2) {
    WorkerProcess worker(arguments());
    // Holds the hello reply if there was a handshake and nothing otherwise, since a refused line
    // gets no reply of its own.
    std::vector<std::string> expected_frames;
    if (GetParam().after_handshake) {
        worker.send(hello_frame);
        expected_frames.push_back(hello_reply);
    }
    worker.send_raw(GetParam().line + "\n");
    // Anything after the refused frame is never read.
    worker.send(health_frame);
    EXPECT_EQ(worker.remaining_frames(), expected_frames);
    EXPECT_EQ(worker.wait(), 2);
    EXPECT_EQ(worker.error_output(), invalid_frame_message);
    const std::vector<std::string> logged = events();
    // Must stop the test on failure: with fewer than two entries, size() - 2 would wrap around and
    // index far outside the vector.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[logged.size() - 2], "ERROR protocol failed code=invalid_frame");
    EXPECT_EQ(logged.back(), "INFO worker stopped");
}

// One byte over the longest request id that is accepted, 256 bytes.
const std::string id_of_257_bytes(257, 'x');
// Each character takes three bytes in UTF-8, so the id has 100 characters but 300 bytes. It is
// refused only if the limit of 256 counts bytes.
std::string id_of_100_three_byte_characters() {
    std::string id;
    for (int index = 0; index < 100; ++index) {
        id += "\xe2\x82\xac";
    }
    return id;
}

// Each line should have a single reason to be refused. The frames sent before hello would be valid
// after it, and an empty group list is valid by itself, so the request id as a number is what
// fails there. The duplicate ids 5, 6, 5 are not adjacent, so comparing neighbours would not find
// them. The byte ff never occurs in valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Frames, VerbatorRefusedFrame,
    ::testing::Values(
        RefusedFrame{"EmptyLine", true, ""}, RefusedFrame{"BlankLine", true, "   "},
        RefusedFrame{"NotJson", true, "{type:hello}"},
        RefusedFrame{"InvalidUtf8", true, "{\"type\":\"health\",\"x\":\"\xff\"}"},
        RefusedFrame{"Array", true, R"([{"type":"health"}])"}, RefusedFrame{"TypeIsNumber", true, R"({"type":1})"},
        RefusedFrame{"NoType", true, R"({"kind":"health"})"},
        RefusedFrame{"TypeInOtherCase", true, R"({"type":"Health"})"},
        RefusedFrame{"TypeWithTrailingSpace", true, R"({"type":"health "})"},
        RefusedFrame{"UnknownType", true, R"({"type":"status"})"},
        RefusedFrame{"HealthBeforeHello", false, health_frame},
        RefusedFrame{"CancelBeforeHello", false, cancel_frame("a")},
        RefusedFrame{"TranslateBeforeHello", false, translate_frame("a", 1)},
        RefusedFrame{"VersionAsString", false, R"({"type":"hello","protocolVersion":"1"})"},
        RefusedFrame{"HelloWithoutVersion", false, R"({"type":"hello"})"},
        RefusedFrame{"CancelWithoutRequestId", true, R"({"type":"cancel"})"},
        RefusedFrame{"RequestIdAsNumber", true,
                     R"({"type":"translate","requestId":1,"sourceLanguage":"en","targetLanguage":"de","groups":[]})"},
        RefusedFrame{"EmptyRequestId", true, translate_frame("", 1)},
        RefusedFrame{"RequestIdOf257Bytes", true, translate_frame(id_of_257_bytes, 1)},
        RefusedFrame{"RequestIdOf300BytesIn100Characters", true, translate_frame(id_of_100_three_byte_characters(), 1)},
        RefusedFrame{
            "GroupAsString", true,
            R"({"type":"translate","requestId":"a","sourceLanguage":"en","targetLanguage":"de","groups":["x"]})"},
        RefusedFrame{
            "GroupIdAsString", true,
            R"({"type":"translate","requestId":"a","sourceLanguage":"en","targetLanguage":"de","groups":[{"id":"1","text":"x"}]})"},
        RefusedFrame{
            "GroupWithoutText", true,
            R"({"type":"translate","requestId":"a","sourceLanguage":"en","targetLanguage":"de","groups":[{"id":1}]})"},
        RefusedFrame{"DuplicateGroupIds", true, translate_frame("a", "de", {{5, "x"}, {6, "y"}, {5, "z"}})},
        RefusedFrame{"NoTargetLanguage", true,
                     R"({"type":"translate","requestId":"a","sourceLanguage":"en","groups":[]})"},
        RefusedFrame{"NoGroups", true,
                     R"({"type":"translate","requestId":"a","sourceLanguage":"en","targetLanguage":"de"})"}),
    [](const ::testing::TestParamInfo<RefusedFrame>& param_info) { return std::string(param_info.param.name); });

// A frame padded to exactly size bytes with a member the worker does not read.
std::string padded_health_frame(std::size_t size) {
    // Head and tail take 28 + 2 = 30 bytes, so a size of 16777216 gets 16777186 bytes of padding.
    // A size below 30 would wrap around in the subtraction.
    const std::string head = R"({"type":"health","padding":")";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

TEST_F(VerbatorProtocol, ParsesALineOfExactlyTheMaximumSize) {
    WorkerProcess worker(arguments());
    worker.send(hello_frame);
    EXPECT_EQ(worker.frame(), hello_reply);
    // 16777216 bytes is 16 MiB. The limit is inclusive and does not count the line ending.
    worker.send(padded_health_frame(16777216));
    EXPECT_EQ(worker.frame(), health_reply);
    worker.send(shutdown_frame);
    EXPECT_EQ(worker.wait(), 0);
}

TEST_F(VerbatorProtocol, ALineOneByteTooLongEndsTheWorkerSilently) {
    WorkerProcess worker(arguments());
    worker.send(hello_frame);
    EXPECT_EQ(worker.frame(), hello_reply);
    worker.send_raw(padded_health_frame(16777217) + "\n");
    EXPECT_TRUE(worker.remaining_frames().empty());
    EXPECT_EQ(worker.wait(), 2);
    // An invalid frame puts a message on standard error, but a line that is too long is reported
    // in the log alone. The exit code is 2 in both cases.
    EXPECT_EQ(worker.error_output(), "");
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready",
                                      "ERROR protocol failed code=frame_too_large", "INFO worker stopped"));
}

// A host that never ends its line must not make the worker read (and keep) without bound: the worker
// gives up once the line passes the limit, while its input is still open.
TEST_F(VerbatorProtocol, StopsReadingAnEndlessLineAtTheLimit) {
    WorkerProcess worker(arguments());
    // Each chunk is 1 MiB without a line feed, so the line passes the limit with the seventeenth
    // chunk.
    const std::string chunk(1 << 20, 'x');
    bool worker_stopped_reading = false;
    // Up to 64 chunks leave room for data that is still buffered between the processes when the
    // worker gives up. The bound also ends the test if the worker never stops reading.
    for (int megabytes = 0; megabytes < 64 && !worker_stopped_reading; ++megabytes) {
        worker_stopped_reading = !worker.send_raw(chunk);
    }
    EXPECT_TRUE(worker_stopped_reading);
    // Comes after the loop, so that end of input cannot be the reason why the worker stopped. No
    // hello was sent either: the limit holds before the handshake too.
    worker.close_input();
    EXPECT_EQ(worker.wait(), 2);
    EXPECT_EQ(worker.error_output(), "");
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready",
                                      "ERROR protocol failed code=frame_too_large", "INFO worker stopped"));
}

// A host that closes the worker's standard output loses the frames, but the worker lives on and ends
// normally at end of input.
TEST_F(VerbatorProtocol, SurvivesAClosedStandardOutput) {
    // Holding keeps the translate request below unfinished until the input closes.
    WorkerProcess worker(arguments({"--fixture-hold-until-cancel"}));
    worker.send(hello_frame);
    EXPECT_EQ(worker.frame(), hello_reply);
    // Only after the hello reply has been read, so each later frame meets a closed output.
    worker.close_output();
    worker.send(health_frame);
    worker.send(translate_frame("a", 2));
    // A second probe after output has been lost: the worker still has to read its input up to the
    // end.
    worker.send(health_frame);
    worker.close_input();
    EXPECT_EQ(worker.wait(), 0);
    EXPECT_EQ(worker.error_output(), "");
    // The cancel event shows that the request was taken on and ended properly although none of its
    // frames could be delivered. The lost frames are not logged.
    EXPECT_THAT(events(), ElementsAre("INFO worker started", "INFO worker ready", "INFO translation canceled",
                                      "INFO worker stopped"));
}

}  // namespace
}  // namespace halvora
