#pragma once

#include <string>

#include "ctranslate2/logging.h"

namespace ctranslate2::engine {

bool log_enabled(LogLevel level);
// Writes one line to stderr when the process-wide level allows it.
void log(LogLevel level, const std::string& message);

}  // namespace ctranslate2::engine
