// Whether real-time protection runs, and whether it quarantines written threats: vam.ini in the
// data folder says so, and the command line overrides the file where it speaks.
#pragma once
#include <string>

#include "companions/vams/daemon_options.h"

namespace vams {

struct RealtimeChoice {
    bool protect = false;
    bool quarantine = false;
    bool operator==(const RealtimeChoice&) const = default;
};

// A missing or unreadable file reads as one without the keys.
RealtimeChoice choose_realtime(const std::string& settings_path, const DaemonOptions& options);

}  // namespace vams
