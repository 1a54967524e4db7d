/*
 * Turns vamscan's arguments into an Options value in one left-to-right pass, then checks that the
 * chosen mode fits the rest. An option with a value takes the next argument only when one remains;
 * otherwise it falls through to a "needs a value" error. The usage text and the limit on --jobs
 * are kept here as well. Every rejection prints a reason to standard error and returns false,
 * leaving options partly filled.
 */
#include "tools/vamscan/command_line.h"

#include <charconv>
#include <iostream>
#include <string_view>

namespace vamscan {

const char* const kUsage =
    "Usage: vamscan [OPTION]... PATH...\n"
    "       vamscan --history [--history-file FILE]\n"
    "       vamscan --scheduled\n"
    "Scans each PATH (a file, or the files of a folder) for known threats, and records the\n"
    "scan in the scan history.\n"
    "\n"
    "  -r, --recursive  scan folders and everything below them\n"
    "  --remove         delete each file a threat is found in\n"
    "  --quarantine     move each file a threat is found in to the quarantine\n"
    "  --move DIR       move each file a threat is found in to the folder DIR\n"
    "  --exclude ENTRY  leave out a path (a folder with everything below it) or, for an\n"
    "                   entry without \"/\", every file and folder of that name (wildcards\n"
    "                   \"*\" and \"?\"); repeatable, added to the list file exclude.lst\n"
    "  --jobs N         scan N files at a time (default: one per core)\n"
    "  --json           print one JSON object per file instead of text lines\n"
    "  --history        list the scans recorded in the history, oldest first\n"
    "  --history-file FILE\n"
    "                   the history to record in and list (default: scan-history.jsonl\n"
    "                   of the data folder)\n"
    "  --no-history     do not record this scan\n"
    "  --scheduled      run the scheduled scan of vam.ini in the data folder when it is due\n"
    "                   (its folders, recursively, with its action), else do nothing\n"
    "  --sigs FILE      signature database (default: signatures.vdb of the data folder)\n"
    "  --names FILE     names database (default: names.vdb of the data folder)\n"
    "  --help           show this text\n"
    "\n"
    "Symbolic links are never followed; only regular files are scanned.\n"
    "Exit status: 0 nothing found, 1 a threat found, 2 an error (and nothing found), or a\n"
    "threat that --remove, --quarantine or --move could not handle.\n";

namespace {

// This is the upper bound for --jobs; the range check in read_jobs rejects anything above it.
constexpr unsigned kMostJobs = 1024;

// Accepts only a whole decimal text from 1 to kMostJobs. "8" passes, while "0", "-1", "12x" and
// "5000" fail: from_chars refuses the sign, stops early at the x, and the last value exceeds the
// limit.
bool read_jobs(std::string_view text, unsigned& jobs) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    return error == std::errc() && end == text.data() + text.size() && jobs >= 1 && jobs <= kMostJobs;
}

bool set_action(Options& options, Action action, const std::string& arg) {
    // Repeating the same action is accepted; only a second, different action is refused, so
    // --remove --remove passes and --remove --move fails.
    if (options.action != Action::None && options.action != action) {
        std::cerr << "vamscan: " << arg << " cannot be combined with another of --remove, --quarantine, --move\n";
        return false;
    }
    options.action = action;
    return true;
}

// Lists the options that expect a value, so a final argument like "--jobs" can be told apart from
// an unknown option.
bool takes_value(std::string_view arg) {
    for (const std::string_view option : {"--move", "--exclude", "--jobs", "--history-file", "--sigs", "--names"})
        if (arg == option) return true;
    return false;
}

}  // namespace

bool parse_command_line(int argc, char** argv, Options& options) {
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Decided once per argument, before any value is consumed: true when another argument
        // follows.
        const bool has_value = i + 1 < argc;
        // After "--", and for a lone "-" or any text not starting with a dash, the argument is a
        // path.
        if (only_paths || arg == "-" || !arg.starts_with("-")) {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--remove" || arg == "--quarantine") {
            if (!set_action(options, arg == "--remove" ? Action::Remove : Action::Quarantine, arg)) return false;
        } else if (arg == "--move" && has_value) {
            if (!set_action(options, Action::Move, arg)) return false;
            // A repeated --move keeps the last folder.
            options.move_folder = argv[++i];
        } else if (arg == "--history") {
            options.show_history = true;
        } else if (arg == "--scheduled") {
            options.scheduled = true;
        } else if (arg == "--no-history") {
            options.record_history = false;
        } else if (arg == "--history-file" && has_value) {
            options.history_file = argv[++i];
        } else if (arg == "--exclude" && has_value) {
            options.excludes.push_back(argv[++i]);
        } else if (arg == "--jobs" && has_value) {
            if (!read_jobs(argv[++i], options.jobs)) {
                std::cerr << "vamscan: --jobs takes a number from 1 to " << kMostJobs << "\n";
                return false;
            }
        } else if ((arg == "--sigs" || arg == "--names") && has_value) {
            (arg == "--sigs" ? options.sigs : options.names) = argv[++i];
        } else if (!has_value && takes_value(arg)) {
            std::cerr << "vamscan: " << arg << " needs a value\n";
            return false;
        } else {
            // This branch is also reached by grouped short flags such as "-rj" and by any other
            // text that starts with a dash.
            std::cerr << "vamscan: unknown option " << arg << "\n";
            return false;
        }
    }
    // --scheduled allows only flags beside it: any path, action or --history makes the line
    // invalid, while excludes and --jobs are still allowed.
    if (options.scheduled) {
        if (options.paths.empty() && options.action == Action::None && !options.show_history) return true;
        std::cerr << "vamscan: --scheduled takes its folders and action from the schedule\n";
        return false;
    }
    // Checked after --scheduled, so --scheduled --history reports the schedule message.
    if (options.show_history) {
        if (options.paths.empty()) return true;
        std::cerr << "vamscan: --history takes no path\n";
        return false;
    }
    // A plain scan needs at least one path.
    if (options.paths.empty()) {
        std::cerr << "vamscan: no path to scan\n";
        return false;
    }
    return true;
}

}  // namespace vamscan
