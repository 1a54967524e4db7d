// Starting a program detached from the caller: a double fork, so the program is adopted by
// init (or the caller's subreaper) at once and never becomes the caller's zombie.
#pragma once
#include <string>

namespace update {

struct StartResult {
    bool started = false;
    std::string program;  // the full path executed
    std::string reason;   // why not, when not started
};

// See ExecNewProcess in update.h for what the started program gets.
StartResult start_program(const std::string& path, bool new_session);

}  // namespace update
