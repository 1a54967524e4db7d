// How the quarantine's file code reports a failed system call.
#pragma once
#include <cerrno>
#include <string>
#include <system_error>

namespace quarantine {

// A std::system_error for the current errno (or `error`), whose what() reads "WHAT: reason".
inline std::system_error sys_error(const std::string& what, int error = errno) {
    return std::system_error(error, std::generic_category(), what);
}

}  // namespace quarantine
