// The cleaner library's log: standard error and syslog, one line per event, for an
// administrator looking back (the windowed program shows neither).
#pragma once
#include <string>

namespace cleaner {

void log_line(const std::string& text) noexcept;

}  // namespace cleaner
