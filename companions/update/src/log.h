// The update library's log: standard error and syslog, one line per event.
#pragma once
#include <string>

namespace update {

void log_line(const std::string& text) noexcept;

}  // namespace update
