/*
 * Writes each log line under one mutex, to standard error with a level tag or, once log_to_syslog
 * switches it on, to syslog. log_limited keeps a budget per category within one-second windows and
 * counts the lines it drops, reporting that count on a later call of the same category.
 */
#include "companions/vams/daemon_log.h"

#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace vams {
namespace {

std::mutex mutex;
bool use_syslog = false;

struct Budget {
    std::chrono::steady_clock::time_point window;
    int used = 0;
    long held_back = 0;
};
std::map<std::string, Budget> budgets;
constexpr int kLinesPerSecond = 5;

void write_locked(LogLevel level, const std::string& text) {
    if (use_syslog) {
        const int priority = level == LogLevel::Error ? LOG_ERR : level == LogLevel::Warning ? LOG_WARNING : LOG_INFO;
        ::syslog(priority, "%s", text.c_str());
    } else {
        const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "info";
        std::fprintf(stderr, "vams: %s: %s\n", tag, text.c_str());
        std::fflush(stderr);
    }
}

}  // namespace

void log_to_syslog(bool enabled) {
    const std::lock_guard lock(mutex);
    // openlog runs only on the switch from off to on, so calling this twice with true opens the
    // log once.
    if (enabled && !use_syslog) ::openlog("vams", LOG_PID, LOG_DAEMON);
    use_syslog = enabled;
}

void log_line(LogLevel level, const std::string& text) {
    const std::lock_guard lock(mutex);
    write_locked(level, text);
}

void log_limited(const char* category, LogLevel level, const std::string& text) {
    const std::lock_guard lock(mutex);
    Budget& budget = budgets[category];
    const auto now = std::chrono::steady_clock::now();
    // A window that has run a second or more starts a fresh budget, first reporting what the last
    // window held back, at this call's level. With kLinesPerSecond at 5, calls one to five in a
    // window are written and the sixth and later only raise held_back.
    if (now - budget.window >= std::chrono::seconds(1)) {
        if (budget.held_back > 0)
            write_locked(level, std::to_string(budget.held_back) + " more \"" + category + "\" lines held back");
        budget = Budget{now, 0, 0};
    }
    if (++budget.used <= kLinesPerSecond)
        write_locked(level, text);
    else
        ++budget.held_back;
}

}  // namespace vams
