/*
 * Runs nm on a shared library and collects the names from its output lines into a set, skipping
 * any name that begins with an underscore.
 */
#include "test_support/exported_names.h"

#include <cstdio>
#include <stdexcept>

#include "test_support/run_program.h"

namespace test_support {

std::set<std::string> exported_names(const std::string& library_path) {
    const auto nm = run_program({"/usr/bin/nm", "-D", "--defined-only", library_path});
    if (nm.exit_code != 0) throw std::runtime_error("nm failed on " + library_path + ": " + nm.err);
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < nm.out.size()) {
        auto end = nm.out.find('\n', start);
        if (end == std::string::npos) end = nm.out.size();
        const std::string line = nm.out.substr(start, end - start);
        start = end + 1;
        char type = 0;
        char name[400] = {};
        // A line counts only when it has three fields: address, type letter and name. %*s reads
        // the address and discards it.
        if (std::sscanf(line.c_str(), "%*s %c %399s", &type, name) == 2 && name[0] != '_') names.insert(name);
    }
    return names;
}

}  // namespace test_support
