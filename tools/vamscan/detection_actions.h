// What vamscan does with a file a threat was found in: --remove, --quarantine, --move.
#pragma once
#include <string>

#include "platform/unique_fd.h"
#include "tools/vamscan/command_line.h"

namespace vamscan {

struct ActionOutcome {
    bool done = false;
    std::string destination;  // the quarantined copy or the moved file
    std::string reason;       // why it was not done
};

class DetectionActions {
public:
    // For Action::Move, the folder is opened here once: throws std::runtime_error naming it when
    // it cannot be, so a run that could move nothing does not start.
    DetectionActions(Action action, const std::string& move_folder);

    Action action() const { return action_; }
    ActionOutcome apply(const std::string& path) const;

private:
    ActionOutcome remove(const std::string& path) const;
    ActionOutcome quarantine(const std::string& path) const;
    ActionOutcome move(const std::string& path) const;

    Action action_;
    std::string move_folder_;
    platform::UniqueFd move_folder_fd_;
};

// "Removed", "Quarantined as COPY", "Moved to DEST"; for a failure "Can't remove: REASON" and so on.
std::string outcome_text(Action action, const ActionOutcome& outcome);
// "remove", "quarantine", "move", for --json.
const char* action_name(Action action);

}  // namespace vamscan
