#include "translation/worker.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "json/json.h"
#include "translation/frames.h"
#include "translation/line_reader.h"
#include "translation/stoppable_thread.h"
#include "translation/write_all.h"

namespace halvora {
namespace {

using Object = json::Value::Object;

constexpr std::size_t max_request_id_size = 256;
// A request thread quotes text and waits for the backend, whose engine computes on threads of its own;
// a small stack lets a host run thousands of requests at once without reserving gigabytes.
constexpr std::size_t request_stack_size = std::size_t{1} << 20U;
constexpr std::string_view invalid_frame_message = "verbator: invalid protocol frame\n";

const json::Value& required(const Object& object, std::string_view key) {
    const auto member = object.find(std::string(key));
    if (member == object.end()) {
        throw json::Error{};
    }
    return member->second;
}

class Worker {
public:
    Worker(std::unique_ptr<TranslationBackend> backend, int protocol_version, std::string compute_provider,
           std::shared_ptr<WorkerLog> log, WorkerStreams streams)
        : backend_(std::move(backend)),
          protocol_version_(protocol_version),
          compute_provider_(std::move(compute_provider)),
          log_(std::move(log)),
          streams_(streams) {}

    int run();

private:
    struct RequestState {
        std::atomic<bool> finished{false};
        // Set just before the final frame is written: from then on the host may reuse the request id.
        std::atomic<bool> final_frame_begun{false};
        std::optional<StoppableThread> thread;
    };

    // Handles one line; false ends the loop.
    bool handle_frame(const std::string& line);
    void handle_hello(const Object& frame);
    void handle_cancel(const Object& frame);
    void handle_translate(const Object& frame);
    void free_request_id(const std::string& request_id);
    void remove_finished_requests();
    void stop_all_requests();

    void run_translation(RequestState& state, const TranslationRequest& request, std::stop_token token);
    void send_final_frame(RequestState& state, std::string frame);
    void send_frame(std::string frame);
    void refuse_protocol();

    std::unique_ptr<TranslationBackend> backend_;
    int protocol_version_;
    std::string compute_provider_;
    std::shared_ptr<WorkerLog> log_;
    WorkerStreams streams_;
    bool handshake_complete_ = false;
    int exit_code_ = 0;
    std::mutex output_mutex_;
    std::unordered_map<std::string, std::unique_ptr<RequestState>> requests_;
};

int Worker::run() {
    log_->write(WorkerLogEvent::worker_ready);
    LineReader reader(streams_.input, max_frame_size);
    std::string line;
    for (;;) {
        const LineReader::Status status = reader.read_line(line);
        if (status == LineReader::Status::end_of_input) {
            break;
        }
        remove_finished_requests();
        if (status == LineReader::Status::too_long) {
            log_->write(WorkerLogEvent::protocol_frame_too_large);
            exit_code_ = 2;
            break;
        }
        bool keep_reading = false;
        try {
            keep_reading = handle_frame(line);
        } catch (...) {
            refuse_protocol();
        }
        if (!keep_reading) {
            break;
        }
    }
    stop_all_requests();
    log_->write(WorkerLogEvent::worker_stopped);
    return exit_code_;
}

bool Worker::handle_frame(const std::string& line) {
    const json::Value value = json::parse(line);
    const Object& frame = value.as_object();
    const std::string& type = required(frame, "type").as_string();
    if (type == "hello") {
        handle_hello(frame);
        return true;
    }
    if (type == "shutdown") {
        exit_code_ = 0;
        return false;
    }
    if (!handshake_complete_) {
        throw json::Error{};
    }
    if (type == "health") {
        send_frame(frames::health(protocol_version_));
    } else if (type == "cancel") {
        handle_cancel(frame);
    } else if (type == "translate") {
        handle_translate(frame);
    } else {
        throw json::Error{};
    }
    return true;
}

// The reply carries the worker's own version whatever the host sent; only a matching version opens the
// other frames.
void Worker::handle_hello(const Object& frame) {
    const long version = required(frame, "protocolVersion").as_integer();
    send_frame(frames::hello(protocol_version_));
    handshake_complete_ = version == static_cast<long>(protocol_version_);
    if (!handshake_complete_) {
        log_->write(WorkerLogEvent::protocol_incompatible_version);
    }
}

void Worker::handle_cancel(const Object& frame) {
    const std::string& request_id = required(frame, "requestId").as_string();
    const auto entry = requests_.find(request_id);
    if (entry != requests_.end()) {
        entry->second->thread->request_stop();
    }
}

void Worker::handle_translate(const Object& frame) {
    TranslationRequest request;
    request.request_id = required(frame, "requestId").as_string();
    request.source_language = required(frame, "sourceLanguage").as_string();
    request.target_language = required(frame, "targetLanguage").as_string();
    if (request.request_id.empty() || request.request_id.size() > max_request_id_size) {
        throw json::Error{};
    }
    free_request_id(request.request_id);

    const json::Value::Array& groups = required(frame, "groups").as_array();
    request.groups.reserve(groups.size());
    std::unordered_set<std::int64_t> seen_ids;
    for (const json::Value& element : groups) {
        const Object& group = element.as_object();
        const std::int64_t id = required(group, "id").as_integer();
        if (!seen_ids.insert(id).second) {
            throw json::Error{};
        }
        request.groups.push_back(TranslationGroup{id, required(group, "text").as_string()});
    }

    std::string request_id = request.request_id;
    auto state = std::make_unique<RequestState>();
    RequestState* state_pointer = state.get();
    state->thread.emplace(request_stack_size,
                          [this, state_pointer, request = std::move(request)](std::stop_token token) {
                              run_translation(*state_pointer, request, std::move(token));
                          });
    requests_.emplace(std::move(request_id), std::move(state));
}

// An id stays taken while its request runs. Once the request has begun writing its final frame, the
// host may have read that frame and reuse the id at once, so the old entry is joined (only the write
// of that frame is left to wait for) instead of refusing the new frame.
void Worker::free_request_id(const std::string& request_id) {
    const auto entry = requests_.find(request_id);
    if (entry == requests_.end()) {
        return;
    }
    if (!entry->second->final_frame_begun.load(std::memory_order_acquire)) {
        throw json::Error{};
    }
    requests_.erase(entry);
}

void Worker::remove_finished_requests() {
    std::erase_if(requests_, [](const auto& entry) { return entry.second->finished.load(std::memory_order_acquire); });
}

// All stops are requested before the first join, so that the requests wind down together; each still
// writes its final frame.
void Worker::stop_all_requests() {
    for (auto& entry : requests_) {
        entry.second->thread->request_stop();
    }
    requests_.clear();
}

void Worker::run_translation(RequestState& state, const TranslationRequest& request, std::stop_token token) {
    const std::string_view request_id = request.request_id;
    try {
        try {
            const ProgressCallback progress = [this, &request](std::size_t completed, std::size_t total) {
                send_frame(frames::progress(request.request_id, completed, total));
            };
            const std::vector<TranslationGroup> groups = backend_->translate(request, progress, token);
            if (token.stop_requested()) {
                throw TranslationCancelled{};
            }
            send_final_frame(state, frames::result(request_id, groups, compute_provider_));
        } catch (const TranslationCancelled&) {
            log_->write(WorkerLogEvent::translation_canceled);
            send_final_frame(state, frames::cancelled(request_id));
        } catch (const TranslationFailed& failure) {
            log_->write(WorkerLogEvent::translation_inference_failed, failure.reason);
            send_final_frame(state, frames::error(request_id, "inference_failed"));
        } catch (const GpuInitializationFailed&) {
            log_->write(WorkerLogEvent::translation_gpu_initialization_failed);
            send_final_frame(state, frames::error(request_id, "gpu_initialization_failed"));
        } catch (const GpuOutOfMemory&) {
            log_->write(WorkerLogEvent::translation_gpu_out_of_memory);
            send_final_frame(state, frames::error(request_id, "gpu_out_of_memory"));
        } catch (...) {
            log_->write(WorkerLogEvent::translation_internal_failure);
            send_final_frame(state, frames::error(request_id, "internal_failure"));
        }
    } catch (...) {
        // The final frame itself could not be built or written (no memory, no lock): the request ends
        // without one, but the thread must still end so that it can be joined.
    }
    state.finished.store(true, std::memory_order_release);
}

void Worker::send_final_frame(RequestState& state, std::string frame) {
    state.final_frame_begun.store(true, std::memory_order_release);
    send_frame(std::move(frame));
}

// The frame is complete before the lock is taken; the lock covers exactly one line's write.
void Worker::send_frame(std::string frame) {
    frame += '\n';
    const std::lock_guard lock(output_mutex_);
    write_all(streams_.output, frame);
}

void Worker::refuse_protocol() {
    write_all(streams_.error, invalid_frame_message);
    log_->write(WorkerLogEvent::protocol_invalid_frame);
    exit_code_ = 2;
}

}  // namespace

int run_worker(std::unique_ptr<TranslationBackend> backend, int protocol_version, std::string compute_provider,
               std::shared_ptr<WorkerLog> log) {
    return run_worker(std::move(backend), protocol_version, std::move(compute_provider), std::move(log),
                      WorkerStreams{});
}

int run_worker(std::unique_ptr<TranslationBackend> backend, int protocol_version, std::string compute_provider,
               std::shared_ptr<WorkerLog> log, WorkerStreams streams) {
    Worker worker(std::move(backend), protocol_version, std::move(compute_provider), std::move(log), streams);
    return worker.run();
}

}  // namespace halvora
