/*
 * Builds each JSON frame by joining fixed fragments with numbers and quoted strings, keeping no
 * state between calls. The fragments put no quotation marks around caller strings, so json::quote
 * has to supply them along with the escaping.
 */
#include "translation/frames.h"

#include "json/json.h"

namespace halvora::frames {

std::string hello(int protocol_version) {
    return "{\"type\":\"hello\",\"protocolVersion\":" + std::to_string(protocol_version) + "}";
}

std::string health(int protocol_version) {
    return "{\"type\":\"health\",\"protocolVersion\":" + std::to_string(protocol_version) + ",\"status\":\"ready\"}";
}

std::string error(std::string_view request_id, std::string_view code) {
    return "{\"type\":\"error\",\"requestId\":" + json::quote(request_id) + ",\"code\":" + json::quote(code) + "}";
}

std::string progress(std::string_view request_id, std::size_t completed, std::size_t total) {
    return "{\"type\":\"progress\",\"requestId\":" + json::quote(request_id) +
           ",\"completedGroups\":" + std::to_string(completed) + ",\"totalGroups\":" + std::to_string(total) + "}";
}

// The frame grows in a local string, so if quoting a group's text throws, the caller receives no
// half-built frame. An empty list gives "groups":[].
std::string result(std::string_view request_id, const std::vector<TranslationGroup>& groups,
                   std::string_view compute_provider) {
    std::string frame = "{\"type\":\"result\",\"requestId\":" + json::quote(request_id) + ",\"groups\":[";
    bool first = true;
    for (const TranslationGroup& group : groups) {
        // The comma goes before every group but the first, so two groups give {...},{...} with no
        // trailing comma, which JSON forbids.
        if (!first) {
            frame += ',';
        }
        first = false;
        frame += "{\"id\":";
        frame += std::to_string(group.id);
        frame += ",\"text\":";
        frame += json::quote(group.text);
        frame += group.is_truncated ? ",\"isTruncated\":true}" : ",\"isTruncated\":false}";
    }
    frame += "],\"computeProvider\":";
    frame += json::quote(compute_provider);
    frame += '}';
    return frame;
}

std::string cancelled(std::string_view request_id) {
    return "{\"type\":\"cancelled\",\"requestId\":" + json::quote(request_id) + "}";
}

}  // namespace halvora::frames
