// One run of sigfuse: the pending increments of the working folder merged into the databases
// of the data root.
#pragma once
#include <string>

#include "companions/sigfuse/increment_file.h"

namespace sigfuse {

struct MergeOutcome {
    bool merged = false;
    DatabaseVersion version = 0;  // the version the databases hold afterwards, when merged
    std::string report;           // what was done, or why nothing was: "FILE: line N: REASON"
};

// Reads the installed version, every pending increment and both databases before anything is
// written; then replaces each database that changes (synced temporary file renamed into place,
// folder synced) and last records the version reached. A failure at any point before the writes
// leaves every file as it was; a crash between the writes is mended by running again, since
// merging is idempotent. Never throws.
MergeOutcome merge_pending_increments(const std::string& work_folder, const std::string& data_root) noexcept;

}  // namespace sigfuse
