/*
 * Starts a POSIX thread with a chosen stack size and passes it a heap-allocated Start holding the
 * function and its stop token. Ownership of that object moves to the new thread once creation
 * succeeds; destruction requests a stop, then joins.
 */
#include "translation/stoppable_thread.h"

#include <memory>
#include <system_error>
#include <utility>

namespace halvora {
namespace {

struct Start {
    std::function<void(std::stop_token)> function;
    std::stop_token token;
};

void* run_start(void* argument) noexcept {
    const std::unique_ptr<Start> start{static_cast<Start*>(argument)};
    start->function(std::move(start->token));
    return nullptr;
}

class ThreadAttributes {
public:
    ThreadAttributes() { check(::pthread_attr_init(&attributes_)); }
    ~ThreadAttributes() { ::pthread_attr_destroy(&attributes_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    static void check(int status) {
        if (status != 0) {
            throw std::system_error(status, std::generic_category(), "cannot start a thread");
        }
    }

    pthread_attr_t* get() noexcept { return &attributes_; }

private:
    pthread_attr_t attributes_{};
};

}  // namespace

StoppableThread::StoppableThread(std::size_t stack_size, std::function<void(std::stop_token)> function) {
    ThreadAttributes attributes;
    // A size the system rejects throws here, before any thread exists. The destructor does not run
    // after a throwing constructor, so it never joins a thread that was not started.
    ThreadAttributes::check(::pthread_attr_setstacksize(attributes.get(), stack_size));
    auto start = std::make_unique<Start>(Start{std::move(function), stop_source_.get_token()});
    ThreadAttributes::check(::pthread_create(&thread_, attributes.get(), &run_start, start.get()));
    // Released only after success, so a failed pthread_create still frees the Start.
    static_cast<void>(start.release());  // the thread owns it now
}

StoppableThread::~StoppableThread() {
    stop_source_.request_stop();
    ::pthread_join(thread_, nullptr);
}

}  // namespace halvora
