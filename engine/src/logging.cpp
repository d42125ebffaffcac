/*
 * Holds the process-wide log level and writes log lines to stderr. The first call that needs the
 * level creates one shared logger, which takes its starting level from CT2_VERBOSE. After that the
 * level is an atomic, so filtering needs no lock, and the mutex covers just the write.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "log.h"

namespace ctranslate2 {
namespace {

// Unset and empty both mean Warning. Text that is not a number becomes 0 through atoi, while 4 or
// -4 throws, out of whichever call first touches the logger.
int level_from_environment() {
    const char* text = std::getenv("CT2_VERBOSE");
    if (text == nullptr || *text == '\0')
        return static_cast<int>(LogLevel::Warning);
    const int level = std::atoi(text);
    if (level < -3 || level > 3)
        throw std::invalid_argument("Invalid log level " + std::to_string(level) + " (should be between -3 and 3)");
    return level;
}

// The log level is process-wide by contract of set_log_level, hence this one shared, lazily created logger.
struct Logger {
    std::atomic<int> level{level_from_environment()};
    std::mutex write_mutex;
};

Logger& logger() {
    // If the constructor throws, the static stays uninitialized and the next call tries again.
    static Logger instance;
    return instance;
}

const char* level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Critical: return "critical";
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
    case LogLevel::Trace: return "trace";
    case LogLevel::Off: break;
    }
    return "off";
}

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills a local buffer, which matters because log() formats its line before taking
    // the mutex.
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    char with_millis[48];
    std::snprintf(with_millis, sizeof(with_millis), "%s.%03d", text, static_cast<int>(millis));
    return with_millis;
}

}  // namespace

void set_log_level(LogLevel level) {
    logger().level.store(static_cast<int>(level));
}

LogLevel get_log_level() {
    return static_cast<LogLevel>(logger().level.load());
}

namespace engine {

bool log_enabled(LogLevel level) {
    // Larger numbers are more verbose, so a message passes when its level is at most the current
    // one. A message marked Off is never written.
    return level != LogLevel::Off && static_cast<int>(level) <= logger().level.load();
}

void log(LogLevel level, const std::string& message) {
    if (!log_enabled(level))
        return;
    std::ostringstream thread_id;
    thread_id << std::this_thread::get_id();
    std::ostringstream line;
    line << '[' << timestamp() << "] [ctranslate2] [thread " << thread_id.str() << "] [" << level_name(level) << "] "
         << message << '\n';
    // The line is complete by now, so one fputs under the lock keeps lines of different threads
    // from mixing.
    const std::lock_guard lock(logger().write_mutex);
    std::fputs(line.str().c_str(), stderr);
}

}  // namespace engine
}  // namespace ctranslate2
