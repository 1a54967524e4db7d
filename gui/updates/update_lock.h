// One update run at a time per data root: the resident programs of several users and the window
// would otherwise download into and rename over the same files. An advisory lock on
// "Update/update.lock", held for the length of a run and let go by the kernel if the holder dies.
#pragma once
#include <string>

#include "platform/unique_fd.h"

namespace updates {

inline constexpr const char* kUpdateLockFile = "Update/update.lock";

class UpdateLock {
public:
    enum class Outcome {
        Taken,
        Busy,         // another run holds it
        Unavailable,  // the lock file cannot be opened (a data root this user may not write)
    };

    // Never waits.
    static UpdateLock try_take(const std::string& data_root);

    Outcome outcome() const { return outcome_; }
    bool taken() const { return outcome_ == Outcome::Taken; }

private:
    UpdateLock(Outcome outcome, platform::UniqueFd fd) : outcome_(outcome), fd_(std::move(fd)) {}

    Outcome outcome_;
    platform::UniqueFd fd_;  // closing it lets the lock go
};

}  // namespace updates
