// vamscan's part in the scan history: the record of each run, and --history's readable listing.
#pragma once
#include <string>
#include <vector>

#include "gui/scanning/scan_history.h"
#include "tools/vamscan/detection_actions.h"
#include "tools/vamscan/scan_batch.h"

namespace vamscan {

// Collects the record of one run as its results come in.
class ScanRecording {
public:
    // program: the name the record gives the scanning program.
    ScanRecording(const std::vector<std::string>& paths, std::string program);
    // outcome is null when no action was tried.
    void add(const WalkItem& item, const ScanResult& result, Action action, const ActionOutcome* outcome);
    // Appends the record with the run's totals; a failure is told on standard error and changes
    // nothing else, since the scan itself went as reported.
    void append_to(const std::string& history_path, std::int64_t files, std::int64_t errors);

private:
    scanning::ScanRecord record_;
};

// The records, oldest first, as lines for people: when, how much, what was scanned and found.
std::string history_text(const std::vector<scanning::ScanRecord>& records);

}  // namespace vamscan
