/*
 * Implements ProcProbe by reading files and one link under a proc root that tests can redirect.
 * alive reads the state letter from PID/stat; runs_program first calls alive, then compares the
 * PID/exe link with the resolved program path, and falls back to comparing PID/comm when the link
 * cannot be read. No state is cached: each call reads anew.
 */
#include "platform/process_probe.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace platform {
namespace {

// Example: for ".../very-long-daemon-name" the file name is cut to "very-long-daemo" before it is
// compared with comm.
constexpr std::size_t kCommandNameLength = 15;  // TASK_COMM_LEN - 1
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string resolved(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    // A path that cannot be resolved is compared as given.
    return error ? path : canonical.string();
}

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // A missing or unreadable file gives an empty line, which alive then reports as not alive.
    std::getline(in, line);
    return line;
}

}  // namespace

ProcProbe::ProcProbe(std::string proc_root) : proc_root_(std::move(proc_root)) {}

bool ProcProbe::alive(pid_t pid) const {
    if (pid <= 0) return false;
    const std::string stat = first_line(proc_root_ + "/" + std::to_string(pid) + "/stat");
    // "PID (COMMAND) STATE ...": the command may itself contain ") ", so split at the last one.
    const auto close = stat.rfind(") ");
    // No ") ", or nothing after it, means the stat line cannot be trusted, so the process counts
    // as gone.
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

bool ProcProbe::runs_program(pid_t pid, const std::string& program) const {
    if (!alive(pid)) return false;
    const std::string folder = proc_root_ + "/" + std::to_string(pid);
    const std::string expected = resolved(program);

    char buffer[PATH_MAX];
    const ssize_t n = ::readlink((folder + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n > 0) {
        std::string_view target(buffer, static_cast<std::size_t>(n));
        if (target.ends_with(kDeletedSuffix)) target.remove_suffix(kDeletedSuffix.size());
        return target == expected;
    }
    const std::string name = std::filesystem::path(expected).filename().string();
    const std::string command = first_line(folder + "/comm");
    // An empty comm never matches, even against an empty file name.
    return !command.empty() && command == name.substr(0, kCommandNameLength);
}

}  // namespace platform
