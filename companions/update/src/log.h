// The update library's log: standard error and syslog, one line per event.
#pragma once
#include <string>

#include "platform/component_log.h"

namespace update {

inline void log_line(const std::string& text) noexcept {
    platform::log_component_line("update", text);
}

}  // namespace update
