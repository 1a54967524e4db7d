// vamscan --scheduled: whether the scheduled scan of vam.ini is due, and what it scans.
#pragma once
#include <string>

#include "tools/vamscan/command_line.h"

namespace vamscan {

enum class ScheduledStart {
    Scan,    // due: options name its folders and action, and the stamp holds this slot
    Skip,    // no schedule set, or not due: said on standard output
    Failed,  // said on standard error
};

// Reads the schedule of data_root/vam.ini and the stamp beside it. When due, the stamp is
// written first, so a scan that outlasts the timer's period, or breaks off, is not started again
// for the same slot; a stamp that cannot be written fails the run rather than scanning at every
// firing.
ScheduledStart prepare_scheduled_run(const std::string& data_root, Options& options);

}  // namespace vamscan
