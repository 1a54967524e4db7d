// An update run with no window: over HTTPS (or HTTP on loopback) from the address "vam.ini"
// names, every file checked against the manifest signed with the product's key, an installed
// module package started detached. The resident
// program's automatic updates run it.
#pragma once
#include <chrono>
#include <string>

#include "gui/updates/update_run.h"

namespace updates {

struct HeadlessUpdateSetup {
    std::string data_root;
    std::string settings_file;
    std::chrono::milliseconds stall_limit{90'000};
    std::chrono::milliseconds merge_time_limit{std::chrono::minutes(10)};
};

// Throws UpdateError when a step fails.
void run_headless_update(const HeadlessUpdateSetup& setup, ScanServerRestart& scan_server, RunView& view);

}  // namespace updates
