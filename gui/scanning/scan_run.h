// A scan run of "My Computer" or "Folder": the counters reset and the results list cleared, each
// root walked with the masks of the scan mode, one request per selected file within the size
// limit, paced (see ScanPace), Stop, and "Scan finished!" after each root.
// Free of Qt: the window provides what is shown, what the user chose, the scan link, the pause
// and its event pump.
//
// Main thread only. The walk runs the window's pending events at every folder entry, so Stop, a
// page switch or a verdict is handled from inside it; a scan start that arrives that way while a
// run is under way does nothing.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/scanlink/scan_link.h"
#include "gui/scanlink/scan_server_supervisor.h"
#include "gui/scanning/detection_handling.h"
#include "gui/scanning/exclusions.h"
#include "gui/scanning/file_search.h"
#include "gui/scanning/mount_selection.h"

namespace scanning {

// After each request, before the drain: paces the requests to about 200 a second.
inline constexpr std::chrono::milliseconds kRequestPause{5};

// The setting "Scan pace". The specified pace shows every request and follows it with the pause
// and a drain, which caps a run at about 200 files a second. The fast pace sends at the scan
// server's speed: no pause and no drain per request, but at most a bounded number of requests
// waiting to go out, and the window's events run every few milliseconds, so memory stays bounded
// and the window stays responsive; the labels show the latest request at each of those moments.
enum ScanPace { kSpecifiedPace = 0, kFastPace = 1 };

inline constexpr std::size_t kFastRequestsInFlight = 256;
inline constexpr std::chrono::milliseconds kFastEventInterval{4};

// What the window shows of a run.
class RunView {
public:
    virtual ~RunView() = default;
    // "My Computer" and "Folder" are offered only while no run is under way.
    virtual void scan_targets_enabled(bool enabled) = 0;
    // The counters were zeroed: the Scanned, Detections and Cured labels read 0, so a clean run
    // never shows the last run's detections over an empty list.
    virtual void counters_reset() = 0;
    virtual void results_cleared() = 0;
    // Stop enabled and the progress page current, for the walk of one root.
    virtual void walk_started() = 0;
    // Stop disabled.
    virtual void walk_ended() = 0;
    // A request went out: the path label and "Scanned: " with the counter.
    virtual void file_requested(const std::string& path, std::int32_t scanned) = 0;
    // The message boxes; each returns once the user has closed it.
    virtual void scan_finished() = 0;
    virtual void no_connection() = 0;
};

// What the user chose. Each is read when the run needs it, so a change made while a run walks
// counts from then on: the size limit and the heuristics level for the next file, the masks
// for the next root.
class RunChoices {
public:
    virtual ~RunChoices() = default;
    virtual int scan_mode() = 0;  // a ScanMode
    virtual int scan_pace() = 0;  // a ScanPace, read at the start of each root
    // The extension list editor's entries; read for kCustom only.
    virtual std::vector<std::string> extension_list() = 0;
    virtual int max_file_size_mb() = 0;
    virtual int heuristics_level() = 0;
    virtual std::vector<std::string> my_computer_roots() = 0;
    // The folder browser's answer; empty when cancelled.
    virtual std::string choose_folder() = 0;
    // What the walk of a root leaves out: no folder among them is ever opened. Read at the start
    // of each root.
    virtual Exclusions exclusions() = 0;
};

// What a run needs of the scan link.
class RequestSender {
public:
    virtual ~RequestSender() = default;
    // Before a run walks: one re-link when the link is down. False when it stays down.
    virtual bool prepare_run() = 0;
    virtual scanlink::ScanLink::SendResult send(const std::string& path, int level) = 0;
    // Until the scan server has taken every queued request; verdicts are handled meanwhile.
    virtual void drain() = 0;
    // Waits at most timeout until at most limit requests wait to go out; true once they do, and
    // when the link is down (the next send says so).
    virtual bool wait_for_room(std::size_t limit, std::chrono::milliseconds timeout) = 0;
};

// The file search's progress event: runs the window's pending events.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pump_events() = 0;
};

class ScanRun {
public:
    struct Parts {
        RunView& view;
        RunChoices& choices;
        RequestSender& requests;
        scanlink::Pauses& pauses;
        EventPump& events;
        ScanCounters& counters;  // shared with the verdict handler
        std::chrono::milliseconds request_pause = kRequestPause;
        // At the fast pace: the most requests waiting to go out.
        std::size_t requests_in_flight = kFastRequestsInFlight;
        // The mount table a "Folder" walk reads to decide which file systems below it to enter.
        std::string mountinfo_path = kMountInfoPath;
    };
    explicit ScanRun(Parts parts);
    ~ScanRun() = default;
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    // "My Computer": each root in turn, until Stop or a link that goes down.
    void scan_my_computer();
    // "Folder": the chosen folder. The stop flag is left as it is; only the walk's abort ends it.
    void scan_folder();
    // Stop, and the close button: the walk ends at its next folder entry and "My Computer" walks
    // no further root.
    void stop();
    // The window closing: the walk ends at its next folder entry.
    void abort_walk();

    bool active() const { return active_; }
    // The roots the last run walked (or began to walk), for its record in the scan history.
    const std::vector<std::string>& walked_roots() const { return walked_roots_; }

private:
    class ActiveScope;

    void begin_run();
    // Walks one root; false when the link went down during the walk (the run ends). A "Folder"
    // root enters the disk and memory file systems mounted below it; a "My Computer" root stays
    // on its own, since each of the others is a root of its own or never walked.
    bool walk_root(const std::string& root, bool enter_mounts);
    void searchfilesFindFile(const std::string& path);
    void searchfilesProgress();
    // The fast pace: waits for room in the link's queue, running the window's events meanwhile.
    void wait_for_room(std::size_t limit);
    void show_progress_and_pump();
    void show_latest_request();

    using Clock = std::chrono::steady_clock;

    Parts parts_;
    FileSearch search_;
    bool active_ = false;
    bool stop_flag_ = false;
    bool link_lost_ = false;     // a request could not go out during the current walk
    bool walk_aborted_ = false;  // Stop or the window closing, during the current walk
    bool fast_ = false;          // the current walk's pace is kFastPace
    std::string unshown_path_;   // at the fast pace: the latest request, not yet on the labels
    std::vector<std::string> walked_roots_;
    Clock::time_point last_pump_;
};

}  // namespace scanning
