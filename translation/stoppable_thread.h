#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stop_token>

namespace halvora {

// A thread that, like std::jthread, hands its function a std::stop_token and, when destroyed, requests a
// stop and joins; unlike std::jthread it runs on a stack of a size chosen by its owner.
class StoppableThread {
public:
    // Throws std::system_error when the thread cannot be started. An exception that leaves function ends
    // the process, as with std::jthread.
    StoppableThread(std::size_t stack_size, std::function<void(std::stop_token)> function);
    ~StoppableThread();
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    void request_stop() noexcept { stop_source_.request_stop(); }

private:
    std::stop_source stop_source_;
    pthread_t thread_{};
};

}  // namespace halvora
