// How sigfuse tells the update run its outcome: the run starts sigfuse detached, deletes
// "sigfuse.result" before and waits for it to appear.
#pragma once
#include <string>

#include "companions/sigfuse/merge_run.h"

namespace sigfuse {

inline constexpr const char* kResultFileName = "sigfuse.result";

// "merged V\n", or "failed\n" and the reason on one line (control characters escaped) and "\n".
std::string result_text(const MergeOutcome& outcome);

// Replaces folder/sigfuse.result with the outcome's text through a synced temporary file, so
// the waiting run never reads half of it. Returns 0 or the errno of the failed step.
int write_result_file(const std::string& folder, const MergeOutcome& outcome);

}  // namespace sigfuse
