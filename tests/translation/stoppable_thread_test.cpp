#include "translation/stoppable_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace halvora {
namespace {

// Blocks until a stop is requested on token.
void wait_for_stop(const std::stop_token& token) {
    std::mutex mutex;
    std::condition_variable_any never_notified;
    std::unique_lock lock(mutex);
    never_notified.wait(lock, token, [] { return false; });
}

TEST(StoppableThreadTest, RunsOnAStackOfTheChosenSize) {
    for (const std::size_t size : {std::size_t{256} << 10U, std::size_t{1} << 20U}) {
        std::size_t actual = 0;
        {
            const StoppableThread thread(size, [&actual](std::stop_token) {
                pthread_attr_t attributes;
                ::pthread_getattr_np(::pthread_self(), &attributes);
                ::pthread_attr_getstacksize(&attributes, &actual);
                ::pthread_attr_destroy(&attributes);
            });
        }
        // The C library may hand out a cached stack of up to four times the size asked for.
        EXPECT_GE(actual, size);
        EXPECT_LE(actual, 4 * size);
    }
}

TEST(StoppableThreadTest, HandsItsFunctionATokenThatRequestStopSets) {
    std::atomic<bool> stopped{false};
    StoppableThread thread(std::size_t{1} << 20U, [&stopped](std::stop_token token) {
        wait_for_stop(token);
        stopped = true;
        stopped.notify_all();
    });
    thread.request_stop();
    thread.request_stop();  // a second request changes nothing
    stopped.wait(false);    // the thread saw the stop while its owner still holds it
    EXPECT_TRUE(stopped);
}

TEST(StoppableThreadTest, RequestsAStopAndJoinsWhenDestroyed) {
    std::atomic<bool> stopped{false};
    {
        const StoppableThread thread(std::size_t{1} << 20U, [&stopped](std::stop_token token) {
            wait_for_stop(token);
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace halvora
