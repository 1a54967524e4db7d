// A former path split into its folder and file name, as the move records it and the restore
// returns to it.
#pragma once
#include <string>

namespace quarantine {

struct FormerPath {
    std::string folder;
    std::string name;
};

// Only full paths naming a file, without CR or LF (the path becomes one index line); throws
// Refusal otherwise.
FormerPath split_full_path(const std::string& path);

}  // namespace quarantine
