/*
 * Sends one component line to standard error, flushed so it is not held back in a buffer, and then
 * to syslog.
 */
#include "platform/component_log.h"

#include <syslog.h>

#include <cstdio>

namespace platform {

void log_component_line(const char* component, const std::string& text) noexcept {
    std::fprintf(stderr, "%s: %s\n", component, text.c_str());
    std::fflush(stderr);
    ::syslog(LOG_USER | LOG_NOTICE, "%s: %s", component, text.c_str());
}

}  // namespace platform
