// What a scan run from the window and real-time protection leave out: the entries of the data
// root's exclusion list, and always the quarantine folder, whose copies are threats by design: a
// scan that met them would act on them again (a copy quarantined anew leaves its first index
// entry without a copy).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gui/scanning/exclusions.h"

namespace scanning {

// A list that cannot be read is reported through `log` and the run goes on without it: scanning
// more than asked is the safe side.
Exclusions run_exclusions(const std::string& data_root, const std::function<void(const std::string&)>& log);
// The same from entries read before.
Exclusions run_exclusions(const std::string& data_root, const std::vector<std::string>& entries);

}  // namespace scanning
