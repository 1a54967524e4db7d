// The increments in a folder that the databases still lack.
#pragma once
#include <string>
#include <vector>

#include "companions/sigfuse/increment_file.h"

namespace sigfuse {

struct PendingIncrement {
    DatabaseVersion version = 0;
    std::string file_name;  // "14.dat", or "014.dat" as the update run may have named it
};

// The files named by a version number and ".dat" whose version is above installed, in
// ascending version order. They must follow installed without a gap, since a skipped increment
// could never be merged afterwards; a missing one, or two files of one version ("13.dat" and
// "013.dat"), throws std::runtime_error naming them. Throws too when the folder cannot be read.
std::vector<PendingIncrement> pending_increments(const std::string& folder, DatabaseVersion installed);

}  // namespace sigfuse
