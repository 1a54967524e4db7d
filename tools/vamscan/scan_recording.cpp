/*
 * Builds one scanning::ScanRecord over a run. The constructor stamps the start time and stores the
 * targets as full paths. add is given every reported file but keeps only detections. append_to
 * stamps the end time, sets the totals and passes the record to append_scan_record. history_text
 * turns stored records back into lines, escaping each stored string before it reaches a terminal.
 */
#include "tools/vamscan/scan_recording.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>

#include "gui/scanning/exclusions.h"
#include "platform/escaped_text.h"

namespace vamscan {
namespace {

// Targets are kept as full paths: the history is read later, from any folder.
std::string full_path(const std::string& path) {
    // A relative path is joined to the current folder first, so "tree/a.bin" run from /home/u
    // becomes "/home/u/tree/a.bin" before it is resolved. If getcwd fails, the path is kept
    // exactly as given.
    if (path.starts_with('/')) return scanning::lexically_resolved(path);
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? scanning::lexically_resolved(std::string(folder.get()) + "/" + path) : path;
}

// Formats the time to the second, in the local time zone.
std::string local_time(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

ScanRecording::ScanRecording(const std::vector<std::string>& paths, std::string program) {
    record_.start = std::chrono::system_clock::now();
    record_.program = std::move(program);
    for (const auto& path : paths) record_.targets.push_back(full_path(path));
}

void ScanRecording::add(const WalkItem& item, const ScanResult& result, Action action, const ActionOutcome* outcome) {
    if (result.verdict != ScanResult::Verdict::Found) return;
    record_.detections.push_back(
        {result.text, full_path(item.path), outcome != nullptr ? outcome_text(action, *outcome) : "None"});
}

void ScanRecording::append_to(const std::string& history_path, std::int64_t files, std::int64_t errors) {
    record_.end = std::chrono::system_clock::now();
    record_.files = files;
    record_.errors = errors;
    // A nonzero return is taken as an errno value.
    if (const int error = scanning::append_scan_record(history_path, record_); error != 0)
        std::cerr << "vamscan: the scan was not recorded in " << platform::escape_control_characters(history_path)
                  << ": " << std::generic_category().message(error) << "\n";
}

std::string history_text(const std::vector<scanning::ScanRecord>& records) {
    using platform::escape_control_characters;
    std::string text;
    for (const auto& record : records) {
        // The duration is truncated to whole seconds, so a 2.9 s run is listed as 2 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(record.end - record.start).count();
        text += local_time(record.start) + " " + escape_control_characters(record.program) + ": " +
                std::to_string(record.files) + " files, " + std::to_string(record.detections.size()) + " detections, " +
                std::to_string(record.errors) + " errors, " + std::to_string(seconds) + " s\n";
        for (const auto& target : record.targets) text += "  scanned " + escape_control_characters(target) + "\n";
        for (const auto& detection : record.detections)
            text += "  " + escape_control_characters(detection.path) + ": " +
                    escape_control_characters(detection.name) + " FOUND, " +
                    escape_control_characters(detection.action) + "\n";
    }
    return text;
}

}  // namespace vamscan
