// What the verdict handler does with one detection: count it, ask the cleaner, act on the file
// by the action code (or the threat prompt's choice), and make the results-list row. Free of Qt:
// the remedies and the prompt are interfaces.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace scanning {

// The action codes of the settings page's " Action on infected files " group.
enum ActionCode { kDisinfect = 0, kDelete = 1, kMoveToQuarantine = 2, kRename = 3, kIgnore = 4, kAskMe = 5 };
// The threat prompt's choices; it offers no Rename.
enum PromptChoice { kPromptDisinfect = 0, kPromptDelete = 1, kPromptQuarantine = 2, kPromptIgnore = 3 };

inline constexpr const char* kDisinfected = "Disinfected";
inline constexpr const char* kDisinfectionFailed = "Disinfection failed";
inline constexpr const char* kDeleted = "Deleted";
inline constexpr const char* kDeletingFailed = "Deleting failed";
inline constexpr const char* kQuarantined = "Quarantined";
inline constexpr const char* kFailedToQuarantine = "Failed to Quarantine";
inline constexpr const char* kRenamed = "Renamed";
inline constexpr const char* kFailedToRename = "Failed to rename";
inline constexpr const char* kIgnored = "Ignored";
// A detection for a file this program run did not ask about: shown, never acted on.
inline constexpr const char* kNotRequested = "Ignored: not requested by this scan";

inline constexpr const char* kBlockedSuffix = ".blocked";

struct ScanCounters {
    std::int32_t scanned = 0;
    std::int32_t detections = 0;
    std::int32_t cured = 0;
    // At each run start.
    void reset() { *this = ScanCounters{}; }
};

// What an action on the file came to: done, or why not in the library's or the system's words
// ("Permission denied"), which the row shows.
struct RemedyOutcome {
    bool done = false;
    std::string reason;
    explicit operator bool() const { return done; }
};

// The quarantine library's answer: "-1" when the file was not quarantined; then its reason,
// when it could be learnt.
struct QuarantineAnswer {
    std::string result;
    std::string reason;
};

// The calls the actions make. LibraryRemedies (library_remedies.h) is the program's.
class Remedies {
public:
    virtual ~Remedies() = default;
    virtual std::string find_threat(const std::string& detection_name) = 0;
    // The cleaner's report of what the remedy did (cleaner_report.h reads it).
    virtual std::string clean_infection(const std::string& detection_name) = 0;
    virtual QuarantineAnswer move_to_quarantine(const std::string& path) = 0;
    virtual RemedyOutcome delete_file(const std::string& path) = 0;
    // To path + ".blocked", never replacing a file of that name.
    virtual RemedyOutcome rename_blocked(const std::string& path) = 0;
};

// The main window's current detection, overwritten by each detection.
struct CurrentDetection {
    std::string detection_name;
    std::string detected_path;
    std::string cleaner_answer;
    std::string action_text;
    std::string failure_reason;  // why the action failed; empty when it did not
};

// A row of the results list: "File Name", "Location", "Detection Name", "Action taken".
struct ResultRow {
    std::string file_name;
    std::string location;
    std::string detection_name;
    std::string action_text;
    std::string failure_reason;  // the row's tooltip
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

// The text after the path's last "/": the "File Name" column.
std::string file_name_part(std::string_view path);

// The row of a detection that no request of this program run awaits (a late verdict whose
// request has been forgotten, a second verdict for one request, or a verdict nobody asked for).
// It counts nothing and acts on nothing, and leaves the current detection as it was.
ResultRow unrequested_row(const std::string& detection_name, const std::string& path);

// The threat prompt's state, kept for the whole program run: the choice last made ("Delete"
// before the first prompt) and the "Apply to all" tick, which once set is never cleared.
struct PromptMemory {
    int choice = kPromptDelete;
    bool apply_to_all = false;
};

// What the prompt is told about one detection; it words its question itself.
struct PromptRequest {
    std::string path;            // the detected path
    std::string detection_name;  // the threat it was detected as
    bool disinfect_enabled;      // false when the cleaner answered "nofile"
    int selected;                // the remembered choice, shown selected (even when greyed out)
};

struct PromptAnswer {
    int choice;  // a PromptChoice, or -1 for none
    bool apply_to_all;
};

// The question of "Ask me": what is to be done with a detected file. The program asks it through
// the modal threat prompt, which returns when the user has pressed OK.
class ActionQuestion {
public:
    virtual ~ActionQuestion() = default;
    virtual PromptAnswer ask(const PromptRequest& request) = 0;
};

// Told as soon as a counter rises, so each label follows its counter at once.
class CounterLabels {
public:
    virtual ~CounterLabels() = default;
    virtual void detections_raised(std::int32_t count) = 0;
    virtual void cured_raised(std::int32_t count) = 0;
};

class DetectionHandler {
public:
    DetectionHandler(Remedies& remedies, ActionQuestion& question, ScanCounters& counters, PromptMemory& memory,
                     CounterLabels& labels);

    // One detection that the verdict gate admitted: Detections, find_threat, the action, the row.
    // The action code is read anew for every detection; one outside 0-5 (no selection) leaves the
    // file alone, recorded as "Ignored".
    ResultRow handle(const std::string& detection_name, const std::string& detected_path, int action_code);

    const CurrentDetection& current() const { return current_; }

private:
    void act(int action_code);
    void ask();
    void apply_prompt_choice(int choice);
    void disinfect();
    void quarantine();
    void cure_if(const RemedyOutcome& outcome, const char* success, const char* failure);

    Remedies& remedies_;
    ActionQuestion& question_;
    ScanCounters& counters_;
    PromptMemory& memory_;
    CounterLabels& labels_;
    CurrentDetection current_;
};

}  // namespace scanning
