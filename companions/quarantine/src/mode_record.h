// The permission bits a quarantined file had, kept while its copy sits in quarantine without
// execute bits: one small text file per copy, named like the copy, in the hidden folder
// ".varnolex-modes" of the quarantine folder, holding the bits in octal ("755\n").
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace quarantine {

inline constexpr const char* kModesFolderName = ".varnolex-modes";

class ModeRecords {
public:
    // `quarantine` is the open quarantine folder; the records' folder is made when missing,
    // with the same permission bits.
    ModeRecords(const platform::UniqueFd& quarantine, bool create);

    void save(const std::string& name, mode_t mode) const;
    // nullopt when there is no record or it does not hold a mode (a crash while writing it).
    std::optional<mode_t> load(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    platform::UniqueFd folder_;
};

}  // namespace quarantine
