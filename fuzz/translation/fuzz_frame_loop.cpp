// Runs verbator's frame loop in process on arbitrary input lines, with the fixture backend at zero
// delay. The first input byte chooses the fixture's behaviour (bit 0 fail, bit 1 ignore cancellation,
// bit 2 hold until cancelled); the rest is standard input. Checked on every input:
// - every output line is one JSON object of a frame kind the worker writes;
// - every translation the backend was asked for ends in exactly one final frame for its request id;
// - the exit code is 2 exactly when the loop refused a frame or an over-long line, and a refused
//   frame leaves the one standard-error line and its log event;
// - the log ends with "worker stopped".
// Crashes, leaks and hangs are caught by libFuzzer and its sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "json/json.h"
#include "support/memory_file.h"
#include "translation/fixture_backend.h"
#include "translation/worker.h"

namespace {

using halvora::fuzzing::MemoryFile;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The translations the backend was asked for, per request id.
struct TranslationCounts {
    std::mutex mutex;
    std::map<std::string, int> started;
};

// The fixture backend, counting the translations it is asked for.
class CountingBackend final : public halvora::TranslationBackend {
public:
    CountingBackend(halvora::FixtureOptions options, std::shared_ptr<TranslationCounts> counts)
        : fixture(options), translations(std::move(counts)) {}

    std::vector<halvora::TranslationGroup> translate(const halvora::TranslationRequest& request,
                                                     const halvora::ProgressCallback& progress,
                                                     std::stop_token stop) const override {
        {
            const std::lock_guard lock(translations->mutex);
            ++translations->started[request.request_id];
        }
        return fixture.translate(request, progress, std::move(stop));
    }

private:
    halvora::FixtureBackend fixture;
    std::shared_ptr<TranslationCounts> translations;
};

// Checks every output line and returns the number of final frames per request id.
std::map<std::string, int> final_frames(std::string_view output) {
    std::map<std::string, int> finals;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        require(end != std::string_view::npos);
        const halvora::json::Value frame = halvora::json::parse(output.substr(0, end));
        output.remove_prefix(end + 1);
        const auto& object = frame.as_object();
        const std::string& type = object.at("type").as_string();
        if (type == "hello" || type == "health") {
            require(object.at("protocolVersion").as_integer() == 1);
        } else if (type == "progress") {
            require(object.at("completedGroups").as_integer() <= object.at("totalGroups").as_integer());
        } else if (type == "result" || type == "cancelled" || type == "error") {
            ++finals[object.at("requestId").as_string()];
        } else {
            require(false);
        }
    }
    return finals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile input;
    static const MemoryFile output;
    static const MemoryFile error;
    static const MemoryFile log;
    if (size == 0) {
        return 0;
    }
    halvora::FixtureOptions options;
    options.fail = (data[0] & 1) != 0;
    options.ignore_cancellation = (data[0] & 2) != 0;
    options.hold_until_cancel = (data[0] & 4) != 0;
    if (!input.replace(data + 1, size - 1) || !output.replace("") || !error.replace("") || !log.replace("")) {
        return 0;
    }

    const auto counts = std::make_shared<TranslationCounts>();
    const int code = halvora::run_worker(std::make_unique<CountingBackend>(options, counts), 1, "cpu",
                                         std::make_shared<halvora::WorkerLog>(log.path()),
                                         {input.descriptor(), output.descriptor(), error.descriptor()});

    require(final_frames(output.content()) == counts->started);
    const std::string errors = error.content();
    const std::string events = log.content();
    const bool refused = events.find("protocol failed code=invalid_frame") != std::string::npos;
    const bool too_long = events.find("protocol failed code=frame_too_large") != std::string::npos;
    require(errors == (refused ? "verbator: invalid protocol frame\n" : ""));
    require(code == (refused || too_long ? 2 : 0));
    require(events.ends_with(" worker stopped\n"));
    return 0;
}
