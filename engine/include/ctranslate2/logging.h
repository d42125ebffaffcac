#pragma once

namespace ctranslate2 {

// Process-wide log verbosity of the engine's stderr log ("[time] [ctranslate2] [thread id] [level] message").
// The initial level comes from the environment variable CT2_VERBOSE (-3 to 3, default 0 = Warning).
enum class LogLevel {
    Off = -3,
    Critical = -2,
    Error = -1,
    Warning = 0,
    Info = 1,
    Debug = 2,
    Trace = 3,
};

void set_log_level(LogLevel level);
LogLevel get_log_level();

}  // namespace ctranslate2
