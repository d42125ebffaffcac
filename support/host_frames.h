/*
 * Builds protocol frames and the expected replies by joining JSON text. Nothing is escaped, so
 * ids, language codes and texts must be free of quotes, backslashes and control characters. The
 * counted translate_frame and fixture_result_reply belong together: both number their groups from
 * 1 and use the same texts, so equal ids and counts give a request and its matching reply.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Frames a host sends to verbator, and the replies it expects, as plain text.
namespace halvora::support {

inline const std::string hello_frame = R"({"type":"hello","protocolVersion":1})";
inline const std::string hello_reply = R"({"type":"hello","protocolVersion":1})";
inline const std::string health_frame = R"({"type":"health"})";
inline const std::string health_reply = R"({"type":"health","protocolVersion":1,"status":"ready"})";
inline const std::string shutdown_frame = R"({"type":"shutdown"})";
// Unlike the frames, which get their line feed from the sender, these two messages already end in
// one.
inline const std::string invalid_frame_message = "verbator: invalid protocol frame\n";
inline const std::string invalid_configuration_message = "verbator: invalid startup configuration\n";

// A translate frame from en to target_language with groups of plain ASCII text.
inline std::string translate_frame(const std::string& request_id, const std::string& target_language,
                                   const std::vector<std::pair<std::int64_t, std::string>>& groups) {
    std::string frame = R"({"type":"translate","requestId":")" + request_id +
                        R"(","sourceLanguage":"en","targetLanguage":")" + target_language + R"(","groups":[)";
    for (std::size_t index = 0; index < groups.size(); ++index) {
        // The comma goes in front of every group but the first, so an empty list gives "groups":[]
        // with no stray comma.
        frame += index == 0 ? "" : ",";
        frame += R"({"id":)" + std::to_string(groups[index].first) + R"(,"text":")" + groups[index].second + "\"}";
    }
    return frame + "]}";
}

// A translate frame with count groups numbered from 1.
inline std::string translate_frame(const std::string& request_id, std::size_t count) {
    std::vector<std::pair<std::int64_t, std::string>> groups;
    for (std::size_t index = 1; index <= count; ++index) {
        // A count of 2 gives group 1 with "text 1" and group 2 with "text 2"; a count of 0 gives
        // an empty list.
        groups.emplace_back(static_cast<std::int64_t>(index), "text " + std::to_string(index));
    }
    return translate_frame(request_id, "de", groups);
}

inline std::string cancel_frame(const std::string& request_id) {
    return R"({"type":"cancel","requestId":")" + request_id + "\"}";
}

inline std::string progress_reply(const std::string& request_id, std::size_t completed, std::size_t total) {
    return R"({"type":"progress","requestId":")" + request_id + R"(","completedGroups":)" + std::to_string(completed) +
           R"(,"totalGroups":)" + std::to_string(total) + "}";
}

inline std::string cancelled_reply(const std::string& request_id) {
    return R"({"type":"cancelled","requestId":")" + request_id + "\"}";
}

inline std::string error_reply(const std::string& request_id, const std::string& code) {
    return R"({"type":"error","requestId":")" + request_id + R"(","code":")" + code + "\"}";
}

// The result of the fixture backend for translate_frame(request_id, count) into German.
inline std::string fixture_result_reply(const std::string& request_id, std::size_t count) {
    std::string frame = R"({"type":"result","requestId":")" + request_id + R"(","groups":[)";
    for (std::size_t index = 1; index <= count; ++index) {
        frame += index == 1 ? "" : ",";
        // Group 2 becomes {"id":2,"text":"[de] text 2","isTruncated":false}: the text of request
        // group 2 behind a language mark.
        frame += R"({"id":)" + std::to_string(index) + R"(,"text":"[de] text )" + std::to_string(index) +
                 R"(","isTruncated":false})";
    }
    return frame + R"(],"computeProvider":"cpu"})";
}

}  // namespace halvora::support
