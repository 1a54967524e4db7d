#include "companions/vams/realtime/written_threat_quarantine.h"

#include <sys/stat.h>

#include <mutex>

#include "companions/quarantine/src/quarantine_store.h"

namespace vams {

std::string quarantine_written_threat(const std::string& data_root, const RealtimeFinding& finding) {
    static std::mutex one_move_at_a_time;
    const std::lock_guard lock(one_move_at_a_time);
    // The path was read from the scanned descriptor; a rename or a replacement since then must
    // not make us move another file.
    struct stat info {};
    if (::lstat(finding.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != finding.device ||
        info.st_ino != finding.inode)
        return "not quarantined: the file is no longer at that path";
    try {
        return "quarantined as " + quarantine::QuarantineStore(data_root).quarantine(finding.path);
    } catch (const std::exception& e) {
        return std::string("not quarantined: ") + e.what();
    } catch (...) {
        return "not quarantined: unknown error";
    }
}

}  // namespace vams
