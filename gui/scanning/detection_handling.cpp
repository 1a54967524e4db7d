/*
 * Turns one admitted detection into a results row. handle counts the detection, records it as the
 * current detection and asks the remedies for the cleaner's answer, then runs the action its code
 * selects. act sends each code to a remedy, and "Ask me" goes through ask, which maps the prompt's
 * choice back onto act. Every remedy ends in cure_if, which sets the action text and failure
 * reason that the row copies.
 */
#include "gui/scanning/detection_handling.h"

#include "gui/scanning/cleaner_report.h"

namespace scanning {

// The whole path when it holds no "/"; "/a/b" gives "b", and a trailing slash gives the empty
// name.
std::string file_name_part(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ResultRow unrequested_row(const std::string& detection_name, const std::string& path) {
    return ResultRow{file_name_part(path), path, detection_name, kNotRequested, {}};
}

DetectionHandler::DetectionHandler(Remedies& remedies, ActionQuestion& question, ScanCounters& counters,
                                   PromptMemory& memory, CounterLabels& labels)
    : remedies_(remedies), question_(question), counters_(counters), memory_(memory), labels_(labels) {}

ResultRow DetectionHandler::handle(const std::string& detection_name, const std::string& detected_path,
                                   int action_code) {
    current_.detection_name = detection_name;
    current_.detected_path = detected_path;
    // Cleared first because only cure_if sets it, and the Ignored paths never call cure_if;
    // without this an ignored detection would keep the previous one's reason.
    current_.failure_reason.clear();
    // Counted before any action, so a failed or ignored action still raises Detections.
    labels_.detections_raised(++counters_.detections);
    // Asked for every detection, whatever the action, because both disinfect and the prompt's
    // Disinfect option read this answer.
    current_.cleaner_answer = remedies_.find_threat(detection_name);
    act(action_code);
    return ResultRow{file_name_part(current_.detected_path), current_.detected_path, current_.detection_name,
                     current_.action_text, current_.failure_reason};
}

void DetectionHandler::act(int action_code) {
    switch (action_code) {
        case kDisinfect:
            disinfect();
            break;
        case kDelete:
            cure_if(remedies_.delete_file(current_.detected_path), kDeleted, kDeletingFailed);
            break;
        case kMoveToQuarantine:
            quarantine();
            break;
        case kRename:
            cure_if(remedies_.rename_blocked(current_.detected_path), kRenamed, kFailedToRename);
            break;
        case kAskMe:
            ask();
            break;
        default:
            current_.action_text = kIgnored;
            break;  // kIgnore, and no selection
    }
}

void DetectionHandler::ask() {
    // Once apply_to_all is set, no prompt is shown again and the stored choice is applied to every
    // later detection.
    if (!memory_.apply_to_all) {
        const PromptAnswer answer = question_.ask(PromptRequest{current_.detected_path, current_.detection_name,
                                                                current_.cleaner_answer != "nofile", memory_.choice});
        // Stored even when it is -1; with Apply to all ticked, every later detection is then
        // ignored.
        memory_.choice = answer.choice;
        memory_.apply_to_all = answer.apply_to_all;
    }
    apply_prompt_choice(memory_.choice);
}

// The prompt offers no Rename or Ask, so act never reaches ask again from here.
void DetectionHandler::apply_prompt_choice(int choice) {
    switch (choice) {
        case kPromptDisinfect:
            act(kDisinfect);
            break;
        case kPromptDelete:
            act(kDelete);
            break;
        case kPromptQuarantine:
            act(kMoveToQuarantine);
            break;
        default:
            current_.action_text = kIgnored;
            break;  // kPromptIgnore, and no choice
    }
}

void DetectionHandler::disinfect() {
    // Only "exists" runs the remedy. Any other answer fails with a reason naming it, for example
    // "the cleaner answered "x"", which the row shows as its tooltip.
    if (current_.cleaner_answer != "exists") {
        // "nofile", or an answer the cleaner does not give: nothing was cleaned either way.
        cure_if(
            {false, current_.cleaner_answer == "nofile" ? "the cleaner knows no remedy for this detection"
                                                        : "the cleaner answered \"" + current_.cleaner_answer + "\""},
            kDisinfected, kDisinfectionFailed);
        return;
    }
    // Counted only once the cleaner's report says the remedy ran: a failed one is no cure.
    const CleanerVerdict verdict = read_cleaner_report(remedies_.clean_infection(current_.detection_name));
    cure_if({verdict.cured, verdict.reason}, kDisinfected, kDisinfectionFailed);
}

// Any answer but "-1" is a success, whatever text the library gave.
void DetectionHandler::quarantine() {
    QuarantineAnswer answer = remedies_.move_to_quarantine(current_.detected_path);
    const bool done = answer.result != "-1";
    // Gives a refusal a tooltip even when the library supplied no reason.
    if (!done && answer.reason.empty()) answer.reason = "the quarantine refused the file";
    cure_if({done, std::move(answer.reason)}, kQuarantined, kFailedToQuarantine);
}

void DetectionHandler::cure_if(const RemedyOutcome& outcome, const char* success, const char* failure) {
    // The counter is raised before the label is told, so the label receives the new total, for
    // example 3 after the third cure.
    if (outcome.done) labels_.cured_raised(++counters_.cured);
    current_.action_text = outcome.done ? success : failure;
    // A reason given alongside a success is dropped, so the reason is empty whenever the action
    // text is a success text.
    current_.failure_reason = outcome.done ? std::string() : outcome.reason;
}

}  // namespace scanning
