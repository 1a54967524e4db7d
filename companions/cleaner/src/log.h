// The cleaner library's log: standard error and syslog, one line per event, for an
// administrator looking back (the windowed program shows neither).
#pragma once
#include <string>

#include "platform/component_log.h"

namespace cleaner {

inline void log_line(const std::string& text) noexcept {
    platform::log_component_line("cleaner", text);
}

}  // namespace cleaner
