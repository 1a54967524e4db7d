// vamscan --scheduled: whether the scheduled scan of vam.ini is due, and what it scans.
#pragma once
#include <sys/types.h>

#include <string>

#include "tools/vamscan/command_line.h"

namespace vamscan {

enum class ScheduledStart {
    Scan,    // due: options name its folders and action, and the stamp holds this slot
    Skip,    // no schedule set, or not due: said on standard output
    Failed,  // said on standard error
};

// Reads the schedule of data_root/vam.ini and the stamp beside it. The run is root's, so vam.ini
// is obeyed only while no account but root can change it or its folder (members of the group
// administrators may own the folder's group: platform/trusted_file.h); otherwise nothing is
// scanned and the run fails, saying why. When due, the stamp is
// written first, so a scan that outlasts the timer's period, or breaks off, is not started again
// for the same slot; a stamp that cannot be written fails the run rather than scanning at every
// firing.
ScheduledStart prepare_scheduled_run(const std::string& data_root, Options& options, gid_t administrators);

}  // namespace vamscan
