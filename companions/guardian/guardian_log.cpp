/*
 * Writes each line, prefixed with "guardian: ", to standard error, flushed at once, and to syslog.
 */
#include "guardian_log.h"

#include <syslog.h>

#include <cstdio>

namespace guardian {

void log_line(const std::string& text) noexcept {
    std::fprintf(stderr, "guardian: %s\n", text.c_str());
    std::fflush(stderr);
    ::syslog(LOG_USER | LOG_NOTICE, "guardian: %s", text.c_str());
}

}  // namespace guardian
