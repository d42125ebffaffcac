// The frames of voxsplit, byte for byte, and the error code of every failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diarization/failure.h"
#include "diarization/frames.h"

namespace halvora::diarization {
namespace {

// What write puts on a stream.
std::string written(const std::function<void(std::FILE*)>& write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    write(stream);
    // The buffer and size of a memory stream are valid only after a flush or close, so the stream
    // is closed before either is used.
    std::fclose(stream);
    // The buffer comes from malloc and belongs to the caller. The returned string copies it before
    // owned frees it.
    const std::unique_ptr<char, decltype(&std::free)> owned{buffer, &std::free};
    return {buffer, size};
}

TEST(FramesTest, WritesEachFrameAsOneLine) {
    // Times with few decimals show the padding to eight places: 0.12 must come out as 0.12000000.
    const std::vector<Turn> turns{{0.12, 3.4, 0}, {2.0, 5.51, 7}};
    // Writers that need more than the stream are wrapped in lambdas, so one table covers them all.
    // The expected texts leave out the line feed.
    const std::vector<std::pair<std::function<void(std::FILE*)>, std::string>> cases{
        {frames::write_ready, R"({"type":"ready","version":2})"},
        {frames::write_health, R"({"type":"health","version":2,"status":"ready","backend":"vulkan"})"},
        {[](std::FILE* out) { frames::write_capability(out, true); },
         R"({"type":"capability","version":2,"backend":"vulkan","available":true})"},
        {[](std::FILE* out) { frames::write_capability(out, false); },
         R"({"type":"capability","version":2,"backend":"vulkan","available":false})"},
        {[](std::FILE* out) { frames::write_progress(out, 0.99); },
         R"({"type":"progress","version":2,"fraction":0.99000000})"},
        {[&](std::FILE* out) { frames::write_result(out, turns); },
         R"({"type":"result","version":2,"backend":"vulkan","turns":[)"
         R"({"start":0.12000000,"end":3.40000000,"speaker":0},{"start":2.00000000,"end":5.51000000,"speaker":7}]})"},
        {[](std::FILE* out) { frames::write_result(out, {}); },
         R"({"type":"result","version":2,"backend":"vulkan","turns":[]})"},
        {[](std::FILE* out) { frames::write_error(out, Failure::invalid_audio); },
         R"({"type":"error","version":2,"code":"invalid_audio"})"},
    };
    for (const auto& [write, frame] : cases) {
        // Comparing the whole text means that a missing or doubled line feed fails the test, just
        // like a changed byte within the frame.
        EXPECT_EQ(written(write), frame + "\n");
    }
}

TEST(FailureTest, MapsEveryValueToItsCode) {
    EXPECT_EQ(failure_code(Failure::invalid_request), "invalid_request");
    EXPECT_EQ(failure_code(Failure::invalid_audio), "invalid_audio");
    EXPECT_EQ(failure_code(Failure::model_load_failed), "model_load_failed");
    EXPECT_EQ(failure_code(Failure::backend_unavailable), "backend_unavailable");
    EXPECT_EQ(failure_code(Failure::incompatible_runtime), "incompatible_runtime");
    EXPECT_EQ(failure_code(Failure::inference_failed), "inference_failed");
    // 99 stands for a value without a code of its own, which must fall back to inference_failed.
    EXPECT_EQ(failure_code(static_cast<Failure>(99)), "inference_failed");
}

}  // namespace
}  // namespace halvora::diarization
