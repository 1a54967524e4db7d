/*
 * Turns a MergeOutcome into the text of sigfuse.result and replaces that file with it; the
 * escaping keeps a failure at exactly two lines.
 */
#include "companions/sigfuse/result_file.h"

#include "platform/escaped_text.h"
#include "platform/text_file.h"

namespace sigfuse {

std::string result_text(const MergeOutcome& outcome) {
    if (outcome.merged) return "merged " + std::to_string(outcome.version) + "\n";
    return "failed\n" + platform::escape_control_characters(outcome.report) + "\n";
}

int write_result_file(const std::string& folder, const MergeOutcome& outcome) {
    return platform::replace_file(folder + "/" + kResultFileName, result_text(outcome));
}

}  // namespace sigfuse
