// Writing a whole buffer to a descriptor, through short writes and interrupted calls.
#pragma once
#include <string_view>

namespace platform {

// Writes all of data at the descriptor's offset; false with errno set when a write fails
// (ENOSPC, EIO ...), EIO when the kernel accepts nothing without saying why.
bool write_all(int fd, std::string_view data) noexcept;

}  // namespace platform
