#include "companions/vams/realtime/written_threat_quarantine.h"

#include <mutex>

#include "companions/quarantine/src/file_moves.h"
#include "companions/quarantine/src/quarantine_store.h"

namespace vams {

std::string quarantine_written_threat(const std::string& data_root, const RealtimeFinding& finding) {
    static std::mutex one_move_at_a_time;
    const std::lock_guard lock(one_move_at_a_time);
    // The path was read from the scanned descriptor, but its folders may have been renamed or
    // swapped since: the folder is opened without following a link, and only the very file that
    // was scanned (device and inode, checked on the held folder) is moved.
    try {
        const auto slash = finding.path.find_last_of('/');
        if (slash == std::string::npos || slash + 1 == finding.path.size())
            return "not quarantined: " + finding.path + " names no file";
        const std::string folder = slash == 0 ? "/" : finding.path.substr(0, slash);
        const auto parent = quarantine::open_folder_without_links(folder);
        const quarantine::QuarantineStore store(data_root);
        return "quarantined as " +
               store.quarantine_scanned(parent, finding.path.substr(slash + 1), finding.device, finding.inode);
    } catch (const std::exception& e) {
        return std::string("not quarantined: ") + e.what();
    } catch (...) {
        return "not quarantined: unknown error";
    }
}

}  // namespace vams
