#include "log.h"

#include <syslog.h>

#include <cstdio>

namespace update {

void log_line(const std::string& text) noexcept {
    std::fprintf(stderr, "update: %s\n", text.c_str());
    std::fflush(stderr);
    // No openlog(): the host program's syslog identity is not ours to change.
    ::syslog(LOG_USER | LOG_NOTICE, "update: %s", text.c_str());
}

}  // namespace update
