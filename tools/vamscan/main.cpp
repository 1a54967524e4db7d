// vamscan: scans files and folders with the engine, one line per file and a summary.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companions/quarantine/src/quarantine_store.h"
#include "engine/src/complete_load.h"
#include "gui/scanning/exclusions.h"
#include "platform/app_paths.h"
#include "platform/escaped_text.h"
#include "platform/service_control_factory.h"
#include "platform/trusted_file.h"
#include "tools/vamscan/command_line.h"
#include "tools/vamscan/detection_actions.h"
#include "tools/vamscan/progress_line.h"
#include "tools/vamscan/result_output.h"
#include "tools/vamscan/scan_batch.h"
#include "tools/vamscan/scan_recording.h"
#include "tools/vamscan/scheduled_run.h"
#include "tools/vamscan/tree_walk.h"

namespace {

// Exit codes of a run. A found threat outranks plain read errors: with 1 detection and 3
// unreadable files the run returns 1. A detection that an action failed on always returns 2.
constexpr int kClean = 0, kFound = 1, kError = 2;

// On failure this prints the path, escaped, and the engine's error to standard error, and returns
// null; main then exits 2 before scanning anything.
std::unique_ptr<engine::Database> load(const std::string& path) {
    auto load = engine::load_complete_database(path.c_str());
    if (!load.database)
        std::cerr << "vamscan: cannot load " << platform::escape_control_characters(path) << ": " << load.error << "\n";
    return std::move(load.database);
}

// scanned counts only Clean and Found verdicts, so skipped files and failed reads are left out.
// handled and unhandled count only the detections an action was tried on.
struct Tally {
    std::size_t scanned = 0, found = 0, errors = 0, handled = 0, unhandled = 0;
};

// The name of the summary's count of handled threats. None gives "", but print_summary never
// prints the line for None.
const char* handled_label(vamscan::Action action) {
    switch (action) {
        case vamscan::Action::Remove:
            return "Removed";
        case vamscan::Action::Quarantine:
            return "Quarantined";
        case vamscan::Action::Move:
            return "Moved";
        case vamscan::Action::None:
            break;
    }
    return "";
}

// The time is printed in seconds with three decimals, so a run of 1.5 s shows "Time: 1.500 sec".
void print_summary(const Tally& tally, vamscan::Action action, std::chrono::steady_clock::duration took) {
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.3f", std::chrono::duration<double>(took).count());
    std::cout << "\n----------- SCAN SUMMARY -----------\n"
              << "Scanned files: " << tally.scanned << "\n"
              << "Detections: " << tally.found << "\n";
    if (action != vamscan::Action::None) std::cout << handled_label(action) << ": " << tally.handled << "\n";
    std::cout << "Errors: " << tally.errors << "\n"
              << "Time: " << time_text << " sec\n";
}

// Serves --history and never scans. An empty history prints the note and then whatever
// history_text gives for no records. A read that throws exits 2.
int show_history(const std::string& history_file) {
    try {
        const auto records = scanning::read_scan_history(history_file);
        if (records.empty())
            std::cout << "No scan recorded in " << platform::escape_control_characters(history_file) << "\n";
        std::cout << vamscan::history_text(records);
        return kClean;
    } catch (const std::exception& e) {
        std::cerr << "vamscan: " << platform::escape_control_characters(e.what()) << "\n";
        return kError;
    }
}

}  // namespace

// -h and --help are looked for in every argument before parsing, so they print the usage and exit
// 0 even beside arguments the parser would refuse.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << vamscan::kUsage;
            return kClean;
        }
    }
    std::ios::sync_with_stdio(false);
    vamscan::Options options;
    if (!vamscan::parse_command_line(argc, argv, options)) {
        std::cerr << vamscan::kUsage;
        return kError;
    }
    std::string data;
    try {
        data = platform::data_root();
    } catch (const std::exception& e) {
        std::cerr << "vamscan: " << e.what() << "\n";
        return kError;
    }
    // The default history file depends on the data root, so it can only be filled in after
    // data_root() succeeds. --history returns before any schedule, exclusion or database is read.
    if (options.history_file.empty()) options.history_file = scanning::own_history_file(data);
    if (options.show_history) return show_history(options.history_file);
    // Root obeys only lists and settings no other account can change.
    const gid_t administrators = platform::group_id(platform::kAdministratorsGroup);
    // prepare_scheduled_run may replace options.paths, recursive and action. Skip exits 0 and
    // Failed exits 2.
    if (options.scheduled) {
        const auto start = vamscan::prepare_scheduled_run(data, options, administrators);
        if (start != vamscan::ScheduledStart::Scan) return start == vamscan::ScheduledStart::Skip ? kClean : kError;
    }

    const auto started = std::chrono::steady_clock::now();
    // Created before the scan so that the record's start time and targets come from the run's own
    // start.
    vamscan::ScanRecording recording(options.paths, options.scheduled ? scanning::kScheduledScanProgram : "vamscan");
    std::optional<vamscan::DetectionActions> actions;
    scanning::Exclusions exclusions;
    // Any exception here exits 2 before a single file is scanned, including one from the action's
    // setup: the tests expect a missing move folder to print only an error and leave the file in
    // place.
    try {
        if (options.sigs.empty()) options.sigs = data + "/" + platform::kSignatureDbName;
        if (options.names.empty()) options.names = data + "/" + platform::kNamesDbName;
        actions.emplace(options.action, options.move_folder, data);
        auto entries = options.scheduled || ::geteuid() == 0
                           ? scanning::read_trusted_exclusion_list(data, administrators)
                           : scanning::read_exclusion_list(data + "/" + scanning::kExclusionListFileName);
        // Exclusions from the command line are added after those from the list file.
        entries.insert(entries.end(), options.excludes.begin(), options.excludes.end());
        for (const auto& entry : entries) exclusions.add(entry);
        // A run that acts does not scan where it puts threats: a copy found there would be moved
        // once more, or removed behind the quarantine index's back.
        if (options.action != vamscan::Action::None) exclusions.add(data + "/" + quarantine::kQuarantineFolderName);
        if (options.action == vamscan::Action::Move) exclusions.add(options.move_folder);
    } catch (const std::exception& e) {
        std::cerr << "vamscan: " << platform::escape_control_characters(e.what()) << "\n";
        return kError;
    }
    const auto signatures = load(options.sigs);
    if (!signatures) return kError;
    const auto names = load(options.names);
    if (!names) return kError;

    Tally tally;
    // jobs 0 means one per hardware thread. hardware_concurrency may report 0, so at least 1 is
    // used.
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::unique_ptr<vamscan::ProgressLine> progress;
    vamscan::ScanBatch batch(
        {signatures.get(), names.get()}, jobs, [&](const vamscan::WalkItem& item, const vamscan::ScanResult& result) {
            using Verdict = vamscan::ScanResult::Verdict;
            // Each comparison adds 0 or 1, so a verdict bumps at most one of the three counts.
            tally.scanned += result.verdict == Verdict::Clean || result.verdict == Verdict::Found;
            tally.found += result.verdict == Verdict::Found;
            tally.errors += result.verdict == Verdict::Error;
            // The action, the history entry and the printed lines all run with the progress line
            // cleared, so the line never mixes with them.
            progress->above([&] {
                vamscan::FileReport report{item, result};
                vamscan::ActionOutcome outcome;
                // outcome lives only inside this lambda. report.outcome points to it just while it
                // is recorded and printed, and stays null when no action was tried.
                if (result.verdict == Verdict::Found && actions->action() != vamscan::Action::None) {
                    outcome = actions->apply(item, result);
                    report.action = actions->action();
                    report.outcome = &outcome;
                    // The conditional picks which counter is incremented.
                    ++(outcome.done ? tally.handled : tally.unhandled);
                }
                recording.add(item, result, report.action, report.outcome);
                std::cout << (options.json ? vamscan::json_line(report) : vamscan::text_lines(report));
            });
        });
    // The count is read on the drawing thread, which scanned() allows.
    progress = std::make_unique<vamscan::ProgressLine>([&batch] { return batch.scanned(); });
    vamscan::Excluded excluded;
    // With no exclusions, excluded stays default-constructed.
    if (!exclusions.empty()) excluded = [&exclusions](const std::string& path) { return exclusions.excludes(path); };
    for (const auto& path : options.paths)
        vamscan::walk(path, options.recursive, excluded, [&](vamscan::WalkItem item) { batch.add(std::move(item)); });
    // finish() scans and reports the last partial batch. Resetting progress then joins the drawer
    // and clears the line, before the summary is printed.
    batch.finish();
    progress.reset();

    // Threats left in place count as errors in the summary and in the history. For example, 2
    // found with 1 not removed shows "Errors: 1" and exits 2.
    tally.errors += tally.unhandled;
    if (options.record_history)
        recording.append_to(options.history_file, static_cast<std::int64_t>(tally.scanned),
                            static_cast<std::int64_t>(tally.errors));
    // JSON output gets no summary, so standard output stays one object per line.
    if (!options.json) print_summary(tally, options.action, std::chrono::steady_clock::now() - started);
    std::cout.flush();
    // A threat left in place after an action was asked for is an error, not a plain "found".
    if (tally.unhandled > 0) return kError;
    return tally.found > 0 ? kFound : tally.errors > 0 ? kError : kClean;
}
