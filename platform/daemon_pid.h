// A daemon's pid file: one decimal process id, optionally followed by a line end.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The pid in `text`: digits with optional surrounding ASCII white space, 1..INT_MAX.
std::optional<pid_t> parse_pid(std::string_view text);

struct PidFileContents {
    enum class Status { Ok, Missing, Invalid, Unreadable };
    Status status = Status::Missing;
    pid_t pid = 0;      // when Ok
    std::string error;  // when Unreadable: the system's reason
};
PidFileContents read_pid_file(const std::string& path);

// Writes "PID\n" through a uniquely named temporary file renamed into place, so a reader never
// sees half a number and the daemon may write the same file at the same moment. Returns an
// empty string on success, else the reason.
std::string write_pid_file(const std::string& path, pid_t pid);

}  // namespace platform
