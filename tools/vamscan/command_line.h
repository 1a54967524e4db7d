// vamscan's options, read from its command line.
#pragma once
#include <string>
#include <vector>

namespace vamscan {

// What is done with a file a threat was found in; one at most per run.
enum class Action { None, Remove, Quarantine, Move };

struct Options {
    bool recursive = false;
    bool json = false;
    bool show_history = false;   // --history: list the history instead of scanning
    bool scheduled = false;      // --scheduled: the schedule of vam.ini says what and whether
    bool record_history = true;  // false: --no-history
    std::string history_file;    // empty: scan-history.jsonl of the data folder
    Action action = Action::None;
    std::string move_folder;  // the folder of --move
    unsigned jobs = 0;        // 0: one per core
    std::string sigs, names;
    std::vector<std::string> excludes;  // --exclude entries, after those of the list file
    std::vector<std::string> paths;
};

extern const char* const kUsage;

// Fills options from argv; false, after telling why on standard error, for a command line that
// does not make sense.
bool parse_command_line(int argc, char** argv, Options& options);

}  // namespace vamscan
