// Runs a program to completion and captures what it printed.
#pragma once
#include <string>
#include <vector>

namespace test_support {

struct ProgramResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments (no shell), standard input from /dev/null.
ProgramResult run_program(const std::vector<std::string>& argv);

}  // namespace test_support
