// The lines vamscan prints for one file: text for people, or one JSON object for scripts.
#pragma once
#include <string>

#include "tools/vamscan/detection_actions.h"
#include "tools/vamscan/scan_batch.h"

namespace vamscan {

// What became of one file; action is null unless an action was tried on it.
struct FileReport {
    const WalkItem& item;
    const ScanResult& result;
    Action action = Action::None;
    const ActionOutcome* outcome = nullptr;
};

// "PATH: OK", "PATH: NAME FOUND", "PATH: Skipped (reason)", "PATH: reason ERROR", and after a
// detection the action's line: "PATH: Removed", "PATH: Can't remove: REASON ERROR" ... Names are
// escaped so that none can end the line and fake another. Each line ends in "\n".
std::string text_lines(const FileReport& report);

// {"path":..., "result":"ok"|"found"|"skipped"|"error", "detection"|"reason":...} and for an
// action "action", "handled" and "destination" or "reason"; one line, ending in "\n".
std::string json_line(const FileReport& report);

}  // namespace vamscan
