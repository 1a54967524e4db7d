/*
 * Turns one FileReport into either human text lines or one JSON object. In text, the path, the
 * engine's text and the outcome are passed through escape_control_characters, so a line break in a
 * name prints as \x0A, as the tests show, and cannot split the line. JSON quoting is left to
 * json_quoted. Both formats add the action part only when report.outcome is set.
 */
#include "tools/vamscan/result_output.h"

#include "platform/escaped_text.h"
#include "platform/json_text.h"

namespace vamscan {

std::string text_lines(const FileReport& report) {
    using Verdict = ScanResult::Verdict;
    const std::string path = platform::escape_control_characters(report.item.path);
    const std::string text = platform::escape_control_characters(report.result.text);
    std::string lines;
    switch (report.result.verdict) {
        case Verdict::Clean:
            lines = path + ": OK\n";
            break;
        case Verdict::Found:
            lines = path + ": " + text + " FOUND\n";
            break;
        case Verdict::Skipped:
            lines = path + ": Skipped (" + text + ")\n";
            break;
        case Verdict::Error:
            lines = path + ": " + text + " ERROR\n";
            break;
    }
    if (report.outcome != nullptr) {
        lines += path + ": " + platform::escape_control_characters(outcome_text(report.action, *report.outcome));
        // A failed action ends in " ERROR", for example "PATH: Can't remove: Permission denied
        // ERROR".
        lines += report.outcome->done ? "\n" : " ERROR\n";
    }
    return lines;
}

std::string json_line(const FileReport& report) {
    using Verdict = ScanResult::Verdict;
    std::string line = "{\"path\":" + platform::json_quoted(report.item.path) + ",\"result\":";
    switch (report.result.verdict) {
        case Verdict::Clean:
            line += "\"ok\"";
            break;
        case Verdict::Found:
            line += "\"found\",\"detection\":" + platform::json_quoted(report.result.text);
            break;
        case Verdict::Skipped:
            line += "\"skipped\",\"reason\":" + platform::json_quoted(report.result.text);
            break;
        case Verdict::Error:
            line += "\"error\",\"reason\":" + platform::json_quoted(report.result.text);
            break;
    }
    if (const ActionOutcome* outcome = report.outcome) {
        line += ",\"action\":\"" + std::string(action_name(report.action)) + "\",\"handled\":";
        line += outcome->done ? "true" : "false";
        // destination is written only when it is not empty. action_error appears only when the
        // action failed.
        if (!outcome->destination.empty()) line += ",\"destination\":" + platform::json_quoted(outcome->destination);
        if (!outcome->done) line += ",\"action_error\":" + platform::json_quoted(outcome->reason);
    }
    return line + "}\n";
}

}  // namespace vamscan
