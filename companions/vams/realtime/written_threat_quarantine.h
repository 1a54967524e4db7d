// Moves a threat found in a written file into the product's quarantine, through the same store
// and index as the quarantine library, so the windowed program's quarantine page lists it.
#pragma once
#include <string>

#include "companions/vams/realtime/realtime_protection.h"

namespace vams {

// Quarantines the file of a Written finding under data_root, unless the name no longer leads to
// the file that was scanned. The outcome for the log: "quarantined as COPY" or
// "not quarantined: REASON". Never throws; one move at a time in this process.
std::string quarantine_written_threat(const std::string& data_root, const RealtimeFinding& finding);

}  // namespace vams
