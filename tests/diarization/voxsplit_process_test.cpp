// Runs the voxsplit executable as a host would: with the real library from the build tree, or as a
// copy in a temporary directory whose lib/ holds a scripted stand-in of the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process_runner.h"
#include "temporary_directory.h"
#include "wav_builder.h"

namespace halvora::diarization {
namespace {

using namespace diarization_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The tests compare whole lines as text, so the key order and the absence of spaces in these
// frames are part of what they check.
const std::string ready = R"({"type":"ready","version":2})";
const std::string health = R"({"type":"health","version":2,"backend":"vulkan"})";
const std::string health_frame = R"({"type":"health","version":2,"status":"ready","backend":"vulkan"})";

std::string error_frame(const std::string& code) {
    return R"({"type":"error","version":2,"code":")" + code + R"("})";
}

// The fraction is passed as text so that a test fixes its digits as well as its value, for example
// "0.50000000".
std::string progress_frame(const std::string& fraction) {
    return R"({"type":"progress","version":2,"fraction":)" + fraction + "}";
}

// Takes the turn objects already joined by commas; an empty string gives "turns":[], the answer
// for audio without speech.
std::string result_frame(const std::string& turns) {
    return R"({"type":"result","version":2,"backend":"vulkan","turns":[)" + turns + "]}";
}

// The paths go into the JSON text unescaped, so they must hold no quotation mark, backslash or
// control character.
std::string diarize(const std::filesystem::path& audio, const std::filesystem::path& model) {
    return R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":")" + audio.string() + R"(","modelPath":")" +
           model.string() + R"("})";
}

// Deterministic audio: quiet noise with loud tone bursts in the given seconds.
std::vector<float> noise_with_bursts(double seconds, std::vector<std::pair<double, double>> bursts) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    // A fixed seed gives the same samples in every run, so the turns found in them do not vary.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined and is what this generator
        // relies on.
        state = state * 1664525U + 1013904223U;
        // The upper 24 bits divided by 2^24 lie in [0, 1); shifted and scaled, the noise stays
        // within -0.001 and 0.001, far below the tone's peak of 0.3.
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.002;
        const double t = static_cast<double>(i) / 16000.0;
        double tone = 0.0;
        for (const auto& [from, to] : bursts) {
            // A burst covers [from, to), and the tone is assigned rather than added, so
            // overlapping bursts do not get louder.
            if (t >= from && t < to) {
                tone = 0.3 * std::sin(2.0 * 3.14159265358979 * 220.0 * t);
            }
        }
        samples[i] = static_cast<float>(noise + tone);
    }
    return samples;
}

// ---- with the real library ------------------------------------------------------------------

class VoxsplitTest : public ::testing::Test {
protected:
    // Runs the program where the build put it, so that it finds the real library; the scripted
    // tests run a copy instead.
    static ProcessResult run(const std::string& input, ChildOutput output = ChildOutput::pipe) {
        return run_process(VOXSPLIT_PROGRAM, input, {}, output);
    }

    support::TemporaryDirectory dir;
};

TEST_F(VoxsplitTest, AnswersHealthWithTwoLines) {
    // Compares the raw output instead of its split lines, which also proves that the last line
    // ends with a line feed and that nothing follows it.
    const auto result = run(health + "\n");
    EXPECT_EQ(result.out, ready + "\n" + health_frame + "\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(VoxsplitTest, ProbesTheLibraryBackend) {
    const auto result = run(R"({"type":"probe","version":2,"backend":"vulkan"})"
                            "\n");
    EXPECT_THAT(lines_of(result.out),
                ElementsAre(ready, R"({"type":"capability","version":2,"backend":"vulkan","available":true})"));
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(VoxsplitTest, RefusesInputWithoutACompleteLine) {
    // Neither input has a line feed: the first is empty, and the second is a valid request whose
    // line never ends. The ready line comes before any input is judged, so it appears even here.
    for (const std::string& input : {std::string{}, health}) {
        SCOPED_TRACE(input);
        const auto result = run(input);
        EXPECT_THAT(lines_of(result.out), ElementsAre(ready, error_frame("invalid_request")));
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST_F(VoxsplitTest, ReadsRequestLinesOfUpTo65536BytesAndNothingAfterTheFirst) {
    // The limit excludes the line feed: the padding makes exactly 65536 bytes, and the further
    // space in the refused run makes 65537. The text after the first line feed would be an invalid
    // request if it were read.
    const std::string longest = health + std::string(65536 - health.size(), ' ');
    const auto accepted = run(longest + "\n" + "not read\n");
    EXPECT_THAT(lines_of(accepted.out), ElementsAre(ready, health_frame));
    EXPECT_EQ(accepted.exit_status, 0);

    const auto refused = run(longest + " \n");
    EXPECT_THAT(lines_of(refused.out), ElementsAre(ready, error_frame("invalid_request")));
    EXPECT_EQ(refused.exit_status, 1);
}

TEST_F(VoxsplitTest, TakesACarriageReturnAsWhitespaceThatCountsTowardTheLimit) {
    // The spaces and the carriage return bring this line to exactly 65536 bytes; the leading space
    // added in the last case takes it to 65537. If the carriage return were stripped before
    // counting, that case would be accepted.
    const std::string longest_with_cr = health + std::string(65535 - health.size(), ' ') + "\r";
    for (const auto& [line, answer] : {std::pair{health + "\r", health_frame},
                                       {longest_with_cr, health_frame},
                                       {" " + longest_with_cr, error_frame("invalid_request")}}) {
        SCOPED_TRACE(line.size());
        EXPECT_THAT(lines_of(run(line + "\n").out), ElementsAre(ready, answer));
    }
}

TEST_F(VoxsplitTest, KeepsTheFirstOfARepeatedKeyAndCountsItOnce) {
    // Were the last value to win, this would be answered as a probe. The object has four members
    // but only three different keys, so counting the repeat would refuse it as having a member too
    // many.
    const std::string repeated = R"({"type":"health","type":"probe","version":2,"backend":"vulkan"})";
    EXPECT_THAT(lines_of(run(repeated + "\n").out), ElementsAre(ready, health_frame));
    // The value of a repeated key is ignored but must still be valid JSON, which "tru" is not.
    const std::string invalid_repeat = R"({"type":"health","type":tru,"version":2,"backend":"vulkan"})";
    EXPECT_THAT(lines_of(run(invalid_repeat + "\n").out), ElementsAre(ready, error_frame("invalid_request")));
}

TEST_F(VoxsplitTest, DiarizesSpeechActivityIntoTurnsOfSlotZero) {
    const auto audio = dir / "bursts.wav";
    // 30 s: two pushes, the second burst spanning the boundary between them at 27.2 s.
    write_file(audio, float_wave(noise_with_bursts(30.0, {{1.0, 2.0}, {26.5, 28.0}})));
    // The sample rate is 16000, so the file has 480000 samples: a push of 435200 (27.2 s) and one
    // of 44800 (2.8 s).
    const auto result = run(diarize(audio, VOCALITH_SETTINGS) + "\n");
    // The checks below index into the lines and turns, so the sizes are asserted, which ends the
    // test, and the output is printed for the diagnosis.
    ASSERT_EQ(result.exit_status, 0) << result.out;
    const auto lines = lines_of(result.out);
    // The library clusters speakers in blocks of 120 s: all 3 000 frames come at the finish, after
    // the last push, so there is no progress frame.
    ASSERT_EQ(lines.size(), 2U) << result.out;
    EXPECT_EQ(lines[0], ready);

    std::vector<std::vector<double>> turns;
    const std::string opening = R"({"start":)";
    // Each search starts one character after the previous match; starting at the match itself
    // would find the same turn for ever.
    for (auto at = lines[1].find(opening); at != std::string::npos; at = lines[1].find(opening, at + 1)) {
        double start = 0.0;
        double end = 0.0;
        int speaker = -1;
        // sscanf returns how many fields it converted, so 3 means that start, end and speaker were
        // all read.
        ASSERT_EQ(std::sscanf(lines[1].c_str() + at, R"({"start":%lf,"end":%lf,"speaker":%d})", &start, &end, &speaker),
                  3);
        turns.push_back({start, end, static_cast<double>(speaker)});
    }
    ASSERT_EQ(turns.size(), 2U) << lines[1];
    // The start may be off by two frames of 0.01 s. The end gets a wider margin.
    EXPECT_NEAR(turns[0][0], 1.0, 0.02);
    EXPECT_NEAR(turns[0][1], 2.0, 0.3);  // the detector holds activity briefly after the tone ends
    EXPECT_NEAR(turns[1][0], 26.5, 0.02);
    EXPECT_NEAR(turns[1][1], 28.0, 0.3);
    // The speaker was parsed as an int and small integers are exact in a double, so plain equality
    // is reliable here.
    EXPECT_EQ(turns[0][2], 0.0);
    EXPECT_EQ(turns[1][2], 0.0);
}

TEST_F(VoxsplitTest, AnswersAFileShorterThanOneFrameWithNoTurns) {
    // A frame is 0.01 s, or 160 samples at 16000 Hz. With 159 samples there is no whole frame, and
    // this counts as success with an empty list, not as invalid audio.
    write_file(dir / "short.wav", float_wave(std::vector<float>(159, 0.5F)));
    const auto result = run(diarize(dir / "short.wav", VOCALITH_SETTINGS) + "\n");
    EXPECT_THAT(lines_of(result.out), ElementsAre(ready, result_frame("")));
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(VoxsplitTest, ReportsLibraryAndAudioFailures) {
    // A valid file of ten frames, so that the model path alone causes the failure in the cases
    // that use it.
    write_file(dir / "audio.wav", float_wave(std::vector<float>(1600, 0.0F)));
    write_file(dir / "malformed.vocalith", "vocalith-settings 1\nmargin_db many\n");
    // A well-formed WAV file, but with 16-bit integer samples (format tag 1) where the accepted
    // files hold floats: 3200 bytes are 1600 mono samples.
    write_file(dir / "pcm.wav",
               riff(chunk("fmt ", format_body({1, 1, 16000, 32000, 2, 16})) + chunk("data", std::string(3200, '\0'))));
    struct Case {
        std::filesystem::path audio;
        std::filesystem::path model;
        std::string code;
    };
    // Each case has one bad path and one good one, so the error code tells which of the two was
    // refused.
    const std::vector<Case> cases{
        {dir / "audio.wav", dir / "missing.vocalith", "backend_unavailable"},
        {dir / "audio.wav", dir / "malformed.vocalith", "backend_unavailable"},
        {dir / "missing.wav", VOCALITH_SETTINGS, "invalid_audio"},
        {dir / "pcm.wav", VOCALITH_SETTINGS, "invalid_audio"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.code + " " + test_case.audio.string() + " " + test_case.model.string());
        const auto result = run(diarize(test_case.audio, test_case.model) + "\n");
        EXPECT_THAT(lines_of(result.out), ElementsAre(ready, error_frame(test_case.code)));
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST_F(VoxsplitTest, FailsWhenItsOutputCannotBeWritten) {
    // /dev/full accepts an open but fails every write with ENOSPC. Since the host cannot receive
    // an error frame, the exit status is the only report, and standard error stays empty.
    const auto full = run(health + "\n", ChildOutput::full_device);
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_EQ(full.err, "");

    // This child has no descriptor 1 at all, and the outcome must be the same.
    const auto closed = run(health + "\n", ChildOutput::closed);
    EXPECT_EQ(closed.exit_status, 1);
    EXPECT_EQ(closed.err, "");

    // The host closed its end of the pipe: the writes fail, and SIGPIPE does not kill the worker.
    const auto unread = run(health + "\n", ChildOutput::unread_pipe);
    EXPECT_EQ(unread.exit_status, 1);
    EXPECT_EQ(unread.err, "");
}

TEST_F(VoxsplitTest, LoadsTheLibraryBesideItWhateverLdLibraryPathNames) {
    std::filesystem::create_directory(dir / "foreign");
    // The foreign library carries the file name that the loader looks for. It lacks the diarizer
    // functions, as the next test shows, so a capability answer proves that it was not the one
    // loaded. The glibc loader searches LD_LIBRARY_PATH before a DT_RUNPATH but after a DT_RPATH,
    // so a program relying on DT_RUNPATH would pick up the foreign copy.
    std::filesystem::copy_file(VOCALITH_FOREIGN_LIBRARY, dir / "foreign" / "libvocalith_asr_c.so.1");
    const auto result = run_process(VOXSPLIT_PROGRAM,
                                    R"({"type":"probe","version":2,"backend":"vulkan"})"
                                    "\n",
                                    {"LD_LIBRARY_PATH=" + (dir / "foreign").string()});
    EXPECT_THAT(lines_of(result.out),
                ElementsAre(ready, R"({"type":"capability","version":2,"backend":"vulkan","available":true})"));
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(VoxsplitTest, DoesNotStartBesideALibraryWithoutTheDiarizerFunctions) {
    // The program is copied so that the lib/ directory beside it can hold a different library.
    std::filesystem::copy_file(VOXSPLIT_PROGRAM, dir / "voxsplit");
    std::filesystem::create_directory(dir / "lib");
    std::filesystem::copy_file(VOCALITH_FOREIGN_LIBRARY, dir / "lib" / "libvocalith_asr_c.so.1");
    // A health request calls no library function: only binding every symbol at start refuses it.
    const auto result = run_process(dir / "voxsplit", health + "\n");
    EXPECT_EQ(result.out, "");
    // 127 is the status with which the glibc loader ends a program that it cannot link. It does so
    // before main, which is why not even the ready line is written.
    EXPECT_EQ(result.exit_status, 127);
    EXPECT_THAT(result.err, ::testing::HasSubstr("symbol"));
}

// ---- with the scripted stand-in of the library ----------------------------------------------

class VoxsplitWithDoubleTest : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture for each test, so each one gets its own program copy,
    // library and trace. The member dir is initialised before this body runs.
    VoxsplitWithDoubleTest() {
        std::filesystem::copy_file(VOXSPLIT_PROGRAM, dir / "voxsplit");
        std::filesystem::create_directory(dir / "lib");
        std::filesystem::copy_file(VOCALITH_DOUBLE_LIBRARY, dir / "lib" / "libvocalith_asr_c.so.1");
    }

    ProcessResult run(const std::string& input, const std::vector<std::string>& environment = {}) {
        std::vector<std::string> full_environment{"VOCALITH_DOUBLE_TRACE=" + (dir / "trace").string()};
        full_environment.insert(full_environment.end(), environment.begin(), environment.end());
        return run_process(dir / "voxsplit", input, full_environment);
    }

    // Diarizes a file of sample_count samples with the library scripted as given.
    ProcessResult diarize_with(const std::string& script, std::size_t sample_count = 16080) {
        write_file(dir / "audio.wav", float_wave(std::vector<float>(sample_count, 0.0F)));
        write_file(dir / "script", script);
        return run(diarize(dir / "audio.wav", dir / "script") + "\n");
    }

    std::vector<std::string> library_calls() const {
        // Without any library call the trace file does not exist; the stream then fails to open,
        // the loop ends at once and the list is empty.
        std::ifstream file(dir / "trace");
        std::vector<std::string> calls;
        for (std::string line; std::getline(file, line);) {
            calls.push_back(line);
        }
        return calls;
    }

    support::TemporaryDirectory dir;
};

TEST_F(VoxsplitWithDoubleTest, RefusesInvalidRequestsBeforeTouchingTheLibrary) {
    const std::string audio = (dir / "audio.wav").string();
    const std::vector<std::string> requests{
        "{",
        "[]",
        R"("health")",
        R"({"type":"health","version":2,"backend":"vulkan","extra":1})",
        R"({"type":"health","version":1,"backend":"vulkan"})",
        R"({"type":"health","version":"2","backend":"vulkan"})",
        R"({"type":"health","version":2,"backend":"cuda"})",
        R"({"type":"health","version":2})",
        R"({"version":2,"backend":"vulkan","kind":"health"})",
        R"({"type":7,"version":2,"backend":"vulkan"})",
        R"({"type":"shutdown","version":2,"backend":"vulkan"})",
        R"({"type":"diarize","version":2,"backend":"vulkan"})",
        R"({"type":"probe","version":2,"backend":"vulkan","audioPath":"/a.wav","modelPath":"/m"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"a.wav","modelPath":"/m"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"/a.wav","modelPath":"m"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"/a.wav","model":"/m"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"/a.wav"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":1,"modelPath":"/m"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"/a\u0000.wav","modelPath":"/m"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"/a.wav","modelPath":"/m\u0000"})",
        R"({"type":"diarize","version":2,"backend":"vulkan","audioPath":"/a.wav","modelPath":"/m","x":0})",
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request);
        const auto result = run(request + "\n");
        EXPECT_THAT(lines_of(result.out), ElementsAre(ready, error_frame("invalid_request")));
        EXPECT_EQ(result.exit_status, 1);
        // The trace is not cleared between requests, so one stray call would fail this check for
        // every later request too.
        EXPECT_THAT(library_calls(), IsEmpty());
    }
}

TEST_F(VoxsplitWithDoubleTest, AnswersHealthWithoutTheLibraryAndProbeWithIt) {
    EXPECT_EQ(run(health + "\n").out, ready + "\n" + health_frame + "\n");
    EXPECT_THAT(library_calls(), IsEmpty());

    const std::string probe = R"({"type":"probe","version":2,"backend":"vulkan"})"
                              "\n";
    // Only status 0 means available; positive and negative values alike mean not. An unavailable
    // backend is still a proper answer, so the exit status stays 0.
    for (const auto& [status, available] : {std::pair{"0", "true"}, {"1", "false"}, {"-3", "false"}}) {
        const auto result = run(probe, {std::string("VOCALITH_DOUBLE_PROBE=") + status});
        EXPECT_THAT(lines_of(result.out),
                    ElementsAre(ready,
                                std::string(R"({"type":"capability","version":2,"backend":"vulkan","available":)") +
                                    available + "}"));
        EXPECT_EQ(result.exit_status, 0);
    }
    // One line from each of the three runs: a probe asks the library once and creates no diarizer.
    EXPECT_THAT(library_calls(), ElementsAre("probe_backend 0", "probe_backend 0", "probe_backend 0"));
}

TEST_F(VoxsplitWithDoubleTest, ChecksTheAudioBeforeTheLibrary) {
    write_file(dir / "pcm.wav",
               riff(chunk("fmt ", format_body({1, 1, 16000, 32000, 2, 16})) + chunk("data", std::string(3200, '\0'))));
    write_file(dir / "script", "");
    const auto result = run(diarize(dir / "pcm.wav", dir / "script") + "\n");
    EXPECT_THAT(lines_of(result.out), ElementsAre(ready, error_frame("invalid_audio")));
    EXPECT_THAT(library_calls(), IsEmpty());
}

TEST_F(VoxsplitWithDoubleTest, StreamsInPiecesWithProgressAndReleasesInOrder) {
    // 900000 samples are 5625 frames. The second activity crosses the push boundary at frame 5440
    // and runs to the last frame, so a turn must be joined across pushes and closed at the end of
    // the audio.
    const auto result = diarize_with("active 0 12 340\nactive 5 5000 5625\n", 900000);
    // The fractions are 2720 / 5625 and 5440 / 5625. The third push reaches 5625, which is the
    // end, so it brings no third progress frame. Turn times are frame numbers times 0.01 s: 12 to
    // 340 becomes 0.12 to 3.4.
    EXPECT_THAT(lines_of(result.out),
                ElementsAre(ready, progress_frame("0.48355556"), progress_frame("0.96711111"),
                            result_frame(R"({"start":0.12000000,"end":3.40000000,"speaker":0},)"
                                         R"({"start":50.00000000,"end":56.25000000,"speaker":5})")));
    EXPECT_EQ(result.exit_status, 0);
    // Pushes of 435200 samples give 2720 frames each, and the remaining 29600 give 185.
    // Probabilities are read after each push that adds frames; the finish leaves the count at
    // 5625, so nothing is read after it. The stream is closed before the diarizer it was opened
    // from is destroyed.
    EXPECT_THAT(library_calls(),
                ElementsAre("create 56 " + (dir / "script").string() + " 340 40 0 40 264 300", "num_speakers",
                            "seconds_per_frame", "stream_open", "push 435200 16000", "frame_probs 0 2720",
                            "push 435200 16000", "frame_probs 2720 5440", "push 29600 16000", "frame_probs 5440 5625",
                            "finish", "stream_close", "destroy"));
}

TEST_F(VoxsplitWithDoubleTest, WritesProgressOnlyForFramesBeforeTheEnd) {
    struct Case {
        const char* script;
        std::vector<std::string> frames;
    };
    // 160000 samples are 1000 frames in a single push. With "at_finish" the count stays 0 until
    // the finish, so there is no progress. With "fraction 0.5" the push gives 500 frames, hence
    // 0.5. An offset of -10 makes the second window start at 490, so frames 490 to 499 arrive
    // twice, and the turn from 480 to 520 must still come out once and unbroken.
    const std::vector<Case> cases{
        {"produce at_finish\nactive 2 100 200\n",
         {result_frame(R"({"start":1.00000000,"end":2.00000000,"speaker":2})")}},
        {"produce fraction 0.5\n", {progress_frame("0.50000000"), result_frame("")}},
        {"produce fraction 0.5\nstart_offset -10\nactive 1 480 520\n",
         {progress_frame("0.50000000"), result_frame(R"({"start":4.80000000,"end":5.20000000,"speaker":1})")}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.script);
        const auto result = diarize_with(test_case.script, 160000);
        std::vector<std::string> expected{ready};
        expected.insert(expected.end(), test_case.frames.begin(), test_case.frames.end());
        EXPECT_THAT(lines_of(result.out), ElementsAreArray(expected));
        EXPECT_EQ(result.exit_status, 0);
    }
}

TEST_F(VoxsplitWithDoubleTest, RefusesALibraryThatMisbehaves) {
    // These lists state which handles exist when the failure strikes: stream and diarizer, the
    // diarizer alone, or none. Exactly those have to be released.
    const std::vector<std::string> both{"stream_close", "destroy"};
    const std::vector<std::string> diarizer_only{"destroy"};
    const std::vector<std::string> nothing;
    struct Case {
        const char* script;
        std::vector<std::string> frames;
        std::vector<std::string> releases;  // what was acquired, released in this order
    };
    const std::string incompatible = error_frame("incompatible_runtime");
    const std::string inference = error_frame("inference_failed");
    // The audio has 100 frames. A "final_delta 1" reports 101, and -1 with "at_finish" reports 99,
    // both incompatible with the audio; after a push has already given 100, -1 makes the count
    // fall, which is an inference failure instead. With "start_offset 1" the first window begins
    // at frame 1, so frame 0 is lost. The bad probabilities lie below 0, above 1 or are not
    // finite, and they include the first slot of frame 0 and the last slot of frame 99.
    const std::vector<Case> cases{
        {"create_status 7\n", {error_frame("backend_unavailable")}, nothing},
        {"null_diarizer 1\n", {incompatible}, nothing},
        {"speakers 4\n", {incompatible}, diarizer_only},
        {"seconds_per_frame 0.02\n", {incompatible}, diarizer_only},
        {"seconds_per_frame 0.01000002\n", {incompatible}, diarizer_only},
        {"open_status 3\n", {inference}, diarizer_only},
        {"null_stream 1\n", {inference}, diarizer_only},
        {"push_fail_at 1\n", {inference}, both},
        {"finish_status 2\n", {inference}, both},
        {"probs_status 9\n", {inference}, both},
        {"final_delta 1\n", {incompatible}, both},
        {"produce at_finish\nfinal_delta 1\n", {incompatible}, both},
        {"produce at_finish\nfinal_delta -1\n", {progress_frame("0.99000000"), incompatible}, both},
        {"final_delta -1\n", {inference}, both},  // the frame count falls
        {"start_value -1\n", {inference}, both},
        {"produce fraction 0.5\nstart_offset 1\n", {inference}, both},  // the window skips a frame
        {"first_push_count 1440002\nstart_value 1440000\n", {inference}, both},
        {"value 30 2 1.5\n", {inference}, both},
        {"value 99 7 -0.01\n", {inference}, both},
        {"value 30 2 nan\n", {inference}, both},
        {"value 0 0 inf\n", {inference}, both},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.script);
        std::filesystem::remove(dir / "trace");
        const auto result = diarize_with(test_case.script);
        std::vector<std::string> expected{ready};
        expected.insert(expected.end(), test_case.frames.begin(), test_case.frames.end());
        EXPECT_THAT(lines_of(result.out), ElementsAreArray(expected));
        EXPECT_EQ(result.exit_status, 1);

        const auto calls = library_calls();
        std::vector<std::string> releases;
        // Keeps only the release calls, in their order, so a missing, doubled or swapped release
        // makes the comparison fail.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(releases),
                     [](const std::string& call) { return call == "stream_close" || call == "destroy"; });
        EXPECT_EQ(releases, test_case.releases);
        // Nothing may call the library after the diarizer is gone. Where no diarizer was created
        // there is no destroy to look for.
        if (!releases.empty()) {
            EXPECT_EQ(calls.back(), "destroy");
        }
    }
}

TEST_F(VoxsplitWithDoubleTest, KeepsLibraryOutputAwayFromTheHost) {
    const auto result = diarize_with("chatter 1\nactive 3 0 50\n");
    EXPECT_THAT(lines_of(result.out),
                ElementsAre(ready, result_frame(R"({"start":0.00000000,"end":0.50000000,"speaker":3})")));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace halvora::diarization
