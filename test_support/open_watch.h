// Tells whether a folder, or anything in it, was opened while the watch lived (inotify), so a
// test can show that a walk left an excluded folder alone instead of reading and then dropping it.
#pragma once
#include <string>

#include "platform/unique_fd.h"

namespace test_support {

class OpenWatch {
public:
    // Throws std::runtime_error when inotify cannot watch the folder.
    explicit OpenWatch(const std::string& folder);
    // True when the folder or a file directly in it was opened or read since the watch began;
    // the events up to now are then used up.
    bool touched();

private:
    platform::UniqueFd inotify_;
};

}  // namespace test_support
