// What vamscan does with a file a threat was found in: --remove, --quarantine, --move.
//
// Each action addresses the entry in the folder the walk opened, and only while that entry still
// is the file that was scanned (device and inode): run as root over folders other accounts may
// change, a name swapped or a folder replaced by a link after the scan never turns the action
// towards another file.
#pragma once
#include <string>

#include "platform/unique_fd.h"
#include "tools/vamscan/command_line.h"
#include "tools/vamscan/scan_batch.h"
#include "tools/vamscan/tree_walk.h"

namespace vamscan {

struct ActionOutcome {
    bool done = false;
    std::string destination;  // the quarantined copy or the moved file
    std::string reason;       // why it was not done
};

class DetectionActions {
public:
    // For Action::Move, the folder is opened here once: throws std::runtime_error naming it when
    // it cannot be, so a run that could move nothing does not start. Quarantined files go to the
    // quarantine of data_root.
    DetectionActions(Action action, const std::string& move_folder, const std::string& data_root);

    Action action() const { return action_; }
    // Acts on the file `item` names, found as `scanned` says.
    ActionOutcome apply(const WalkItem& item, const ScanResult& scanned) const;

private:
    ActionOutcome remove(const WalkItem& item, const ScanResult& scanned) const;
    ActionOutcome quarantine(const WalkItem& item, const ScanResult& scanned) const;
    ActionOutcome move(const WalkItem& item, const ScanResult& scanned) const;

    Action action_;
    std::string data_root_;
    std::string move_folder_;
    platform::UniqueFd move_folder_fd_;
};

// "Removed", "Quarantined as COPY", "Moved to DEST"; for a failure "Can't remove: REASON" and so on.
std::string outcome_text(Action action, const ActionOutcome& outcome);
// "remove", "quarantine", "move", for --json.
const char* action_name(Action action);

}  // namespace vamscan
