/*
 * Builds a run's Exclusions: the quarantine folder under the data root first, then each list
 * entry. The first overload reads the list file and falls back to no entries when reading throws
 * std::runtime_error.
 */
#include "gui/scanning/run_exclusions.h"

#include <stdexcept>

namespace scanning {

Exclusions run_exclusions(const std::string& data_root, const std::function<void(const std::string&)>& log) {
    try {
        return run_exclusions(data_root, read_exclusion_list(data_root + "/" + kExclusionListFileName));
    } catch (const std::runtime_error& error) {
        log(std::string(error.what()) + "; this scan leaves out only the quarantine");
        return run_exclusions(data_root, std::vector<std::string>{});
    }
}

Exclusions run_exclusions(const std::string& data_root, const std::vector<std::string>& entries) {
    Exclusions exclusions;
    exclusions.add(data_root + "/Quarantine");
    for (const std::string& entry : entries) exclusions.add(entry);
    return exclusions;
}

}  // namespace scanning
