#include "gui/scanning/detection_handling.h"

#include "gui/scanning/cleaner_report.h"

namespace scanning {

std::string file_name_part(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

DetectionHandler::DetectionHandler(Remedies& remedies, ActionQuestion& question, ScanCounters& counters,
                                   PromptMemory& memory, CounterLabels& labels)
    : remedies_(remedies), question_(question), counters_(counters), memory_(memory), labels_(labels) {}

ResultRow DetectionHandler::handle(const std::string& detection_name, const std::string& detected_path,
                                   int action_code) {
    current_.detection_name = detection_name;
    current_.detected_path = detected_path;
    labels_.detections_raised(++counters_.detections);
    current_.cleaner_answer = remedies_.find_threat(detection_name);
    act(action_code);
    return ResultRow{file_name_part(current_.detected_path), current_.detected_path, current_.detection_name,
                     current_.action_text};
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
            cure_if(remedies_.move_to_quarantine(current_.detected_path) != "-1", kQuarantined, kFailedToQuarantine);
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
    if (!memory_.apply_to_all) {
        const PromptAnswer answer = question_.ask(PromptRequest{current_.detected_path, current_.detection_name,
                                                                current_.cleaner_answer != "nofile", memory_.choice});
        memory_.choice = answer.choice;
        memory_.apply_to_all = answer.apply_to_all;
    }
    apply_prompt_choice(memory_.choice);
}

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
    if (current_.cleaner_answer != "exists") {
        // "nofile", or an answer the cleaner does not give: nothing was cleaned either way.
        current_.action_text = kDisinfectionFailed;
        return;
    }
    // Counted only once the cleaner's report says the remedy ran: a failed one is no cure.
    const CleanerVerdict verdict = read_cleaner_report(remedies_.clean_infection(current_.detection_name));
    cure_if(verdict.cured, kDisinfected, kDisinfectionFailed);
}

void DetectionHandler::cure_if(bool done, const char* success, const char* failure) {
    if (done) labels_.cured_raised(++counters_.cured);
    current_.action_text = done ? success : failure;
}

}  // namespace scanning
