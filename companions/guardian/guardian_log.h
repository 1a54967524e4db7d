// The resident program's log: standard error and syslog.
#pragma once
#include <string>

namespace guardian {

void log_line(const std::string& text) noexcept;

}  // namespace guardian
