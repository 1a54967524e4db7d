// One log line of a component that runs inside another program (the remediation libraries,
// guardian): standard error and syslog, for an administrator looking back.
#pragma once
#include <string>

namespace platform {

// "component: text" on standard error and to syslog (LOG_USER, notice). No openlog(): the host
// program's syslog identity is not ours to change.
void log_component_line(const char* component, const std::string& text) noexcept;

}  // namespace platform
