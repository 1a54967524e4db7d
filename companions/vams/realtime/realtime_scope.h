// Which files real-time protection looks at: those below the watched folders (every file when
// none is listed) that the exclusions do not leave out. A file outside is let through at once,
// unscanned: exclusions exist for the folders a user trusts and works in heavily.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "gui/scanning/exclusions.h"

namespace vams {

class RealtimeScope {
public:
    RealtimeScope() = default;  // every file
    // A folder counts under its name as given (resolved lexically) and under its real name.
    RealtimeScope(const std::vector<std::string>& folders, scanning::Exclusions exclusions);

    // True when no file is left out, so no path need be read to decide.
    bool everything() const { return folders_.empty() && exclusions_.empty(); }
    // path: absolute and resolved, as the kernel names an open file.
    bool covers(std::string_view path) const;
    // True when the exclusions leave path out, wherever it lies.
    bool leaves_out(std::string_view path) const { return exclusions_.excludes_with_parents(path); }

private:
    std::vector<std::string> folders_;
    scanning::Exclusions exclusions_;
};

}  // namespace vams
