#include "gui/scanning/run_exclusions.h"

#include <stdexcept>

namespace scanning {

Exclusions run_exclusions(const std::string& data_root, const std::function<void(const std::string&)>& log) {
    Exclusions exclusions;
    exclusions.add(data_root + "/Quarantine");
    try {
        for (const std::string& entry : read_exclusion_list(data_root + "/" + kExclusionListFileName))
            exclusions.add(entry);
    } catch (const std::runtime_error& error) {
        log(std::string(error.what()) + "; this scan leaves out only the quarantine");
    }
    return exclusions;
}

}  // namespace scanning
