/*
 * Runs quote, parse and is_valid_utf8 on several threads at once, each with its own texts, and
 * checks that every round trip returns what went in. Threads only record a failure; the main
 * thread reports it after joining them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "json/json.h"

namespace halvora::json {
namespace {

// parse, quote and is_valid_utf8 keep no shared state: threads using them at once on their own data
// all get their own correct results.
TEST(JsonConcurrency, ThreadsParseAndQuoteAtOnce) {
    constexpr int thread_count = 4;
    // One slot per thread, so no lock is needed. The vector keeps its size, which keeps the
    // captured references valid.
    std::vector<std::string> failures(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // thread runs.
        threads.emplace_back([t, &failure = failures[static_cast<std::size_t>(t)]] {
            for (int i = 0; i < 300; ++i) {
                // Non-ASCII bytes, quotes and a line feed force quote to escape and parse to
                // decode.
                const std::string text = "th\xC3\xA9 \"" + std::to_string(t) + "\"\n" + std::to_string(i);
                const std::string frame =
                    "{\"id\":" + std::to_string(i) + ",\"text\":" + quote(text) + ",\"list\":[1,[2,{}]]}";
                const Value value = parse(frame);
                if (value.as_object().at("id").as_integer() != i || value.as_object().at("text").as_string() != text ||
                    !is_valid_utf8(frame)) {
                    failure = "thread " + std::to_string(t) + " iteration " + std::to_string(i);
                    return;
                }
            }
        });
    }
    // Joining must come before failures is read and before the thread objects are destroyed.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
}

}  // namespace
}  // namespace halvora::json
