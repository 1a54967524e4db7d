// Which database version the data root's databases hold. sigfuse keeps its own record of it,
// "database.ver", because the update run rewrites "old.ver" as soon as it has started sigfuse,
// before the merge is done: "old.ver" says what the run downloaded, not what was merged.
#pragma once
#include <string>

#include "companions/sigfuse/increment_file.h"

namespace sigfuse {

inline constexpr const char* kMergedVersionFileName = "database.ver";
inline constexpr const char* kInstalledVersionsFileName = "old.ver";

// The version in data_root/database.ver (one line: decimal digits); where that file does not
// exist, line 3 of data_root/old.ver. Throws std::runtime_error "PATH: REASON" when neither
// gives a version.
DatabaseVersion installed_database_version(const std::string& data_root);

// Replaces data_root/database.ver with "VERSION\n", whole or not at all; throws
// std::runtime_error "PATH: REASON".
void record_database_version(const std::string& data_root, DatabaseVersion version);

}  // namespace sigfuse
