// Whether real-time protection runs, where, and whether it quarantines written threats: vam.ini
// and the exclusion list in the data folder say so, and the command line overrides the file
// where it speaks. The server runs as root, so it obeys either file only while no other account
// can change it (platform/trusted_file.h); one that another account could change reads as
// missing, which is protection by its built-in defaults.
#pragma once
#include <string>
#include <vector>

#include "companions/vams/daemon_options.h"

namespace vams {

struct RealtimeChoice {
    bool protect = false;
    bool quarantine = false;
    // The folders watched: absolute paths; none means the local disks whole.
    std::vector<std::string> folders;
    // The folders whose files are scanned before they open: absolute paths.
    std::vector<std::string> open_folders;
    // The entries of the exclusion list, and why it could not be read (then empty).
    std::vector<std::string> exclusions;
    std::string exclusion_list_error;
    // Why vam.ini was not obeyed, for the log; empty when it was (or is missing).
    std::string settings_refusal;
    // Entries of the folder keys that were left out, for the log.
    std::vector<std::string> ignored_folders;

    // True when protection running for `other` watches the same files as for this choice.
    bool same_scope(const RealtimeChoice& other) const {
        return folders == other.folders && open_folders == other.open_folders && exclusions == other.exclusions;
    }
    bool operator==(const RealtimeChoice&) const = default;
};

// Reads vam.ini and the exclusion list in data_root; a missing, unreadable or refused vam.ini
// reads as one without the keys, and a refused exclusion list as an unreadable one (the
// quarantine alone is left out).
RealtimeChoice choose_realtime(const std::string& data_root, const DaemonOptions& options);

}  // namespace vams
