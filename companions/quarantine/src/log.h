// The quarantine library's log: standard error and syslog, one line per event. The library
// runs inside the windowed program, whose user sees neither, so only what an administrator
// may need to find afterwards goes here (refusals, failed roll-backs).
#pragma once
#include <string>

#include "platform/component_log.h"

namespace quarantine {

inline void log_line(const std::string& text) noexcept {
    platform::log_component_line("quarantine", text);
}

}  // namespace quarantine
