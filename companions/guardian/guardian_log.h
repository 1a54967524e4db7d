// The resident program's log: standard error and syslog.
#pragma once
#include <string>

#include "platform/component_log.h"

namespace guardian {

inline void log_line(const std::string& text) noexcept {
    platform::log_component_line("guardian", text);
}

}  // namespace guardian
