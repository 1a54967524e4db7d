// The daemon's log: standard error in the foreground, syslog once detached. Lines about
// untrusted input are rate-limited so a flood of bad requests cannot flood the log.
#pragma once
#include <string>

namespace vams {

enum class LogLevel { Error, Warning, Info };

void log_to_syslog(bool enabled);
void log_line(LogLevel level, const std::string& text);
// Logs unless more than a few lines of this category went out in the last second; says how
// many were held back when it logs again.
void log_limited(const char* category, LogLevel level, const std::string& text);

}  // namespace vams
