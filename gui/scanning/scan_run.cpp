#include "gui/scanning/scan_run.h"

#include <algorithm>

#include "gui/scanning/mask_matching.h"
#include "gui/scanning/size_limit.h"

namespace scanning {

// The scan target buttons are off for the length of a run, and a start that still reaches the
// run does nothing: it would clear the running scan's list and counters, take over its masks,
// disable its Stop button and show "Scan finished!" for a scan that goes on.
class ScanRun::ActiveScope {
public:
    explicit ActiveScope(ScanRun& run) : run_(run) {
        run_.active_ = true;
        run_.parts_.view.scan_targets_enabled(false);
    }
    ~ActiveScope() {
        run_.active_ = false;
        run_.parts_.view.scan_targets_enabled(true);
    }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    ScanRun& run_;
};

ScanRun::ScanRun(Parts parts) : parts_(parts) {
    search_.set_on_find_file([this](const std::string& path) { searchfilesFindFile(path); });
    search_.set_on_progress([this] { searchfilesProgress(); });
}

void ScanRun::scan_my_computer() {
    if (active_) return;
    const ActiveScope scope(*this);
    begin_run();
    stop_flag_ = false;
    const std::vector<std::string> roots = parts_.choices.my_computer_roots();
    if (!parts_.requests.prepare_run()) {
        parts_.view.no_connection();
        return;
    }
    for (const std::string& root : roots) {
        if (stop_flag_ || !walk_root(root, false)) break;
    }
}

void ScanRun::scan_folder() {
    if (active_) return;
    const ActiveScope scope(*this);
    begin_run();
    const std::string folder = parts_.choices.choose_folder();
    if (folder.empty()) return;
    if (!parts_.requests.prepare_run()) {
        parts_.view.no_connection();
        return;
    }
    walk_root(folder, true);
}

void ScanRun::stop() {
    search_.abort();
    walk_aborted_ = true;
    stop_flag_ = true;
}

void ScanRun::abort_walk() {
    search_.abort();
    walk_aborted_ = true;
}

void ScanRun::begin_run() {
    walked_roots_.clear();
    parts_.counters.reset();
    parts_.view.counters_reset();
    parts_.view.results_cleared();
}

// An error escaping the walk leaves Stop enabled and shows no "Scan finished!".
bool ScanRun::walk_root(const std::string& root, bool enter_mounts) {
    const int mode = parts_.choices.scan_mode();
    const std::vector<std::string> extensions =
        mode == kCustom ? parts_.choices.extension_list() : std::vector<std::string>{};
    search_.set_masks(masks_for_mode(mode, extensions));
    search_.set_root(root);
    search_.set_excluded(
        [exclusions = parts_.choices.exclusions()](const std::string& path) { return exclusions.excludes(path); });
    walked_roots_.push_back(root);
    if (enter_mounts) {
        search_.set_enter_mount([mounts = FolderMounts(parts_.mountinfo_path)](const std::string& folder) {
            return mounts.enters(folder);
        });
    } else {
        search_.set_enter_mount({});
    }
    fast_ = parts_.choices.scan_pace() == kFastPace;
    unshown_path_.clear();
    last_pump_ = Clock::now();
    parts_.view.walk_started();
    link_lost_ = false;
    walk_aborted_ = false;
    search_.search();
    if (fast_) {
        // The last requests go out before the walk ends, as each one does at the specified pace.
        wait_for_room(0);
        show_latest_request();
    }
    parts_.view.walk_ended();
    if (link_lost_) {
        link_lost_ = false;
        parts_.view.no_connection();
        return false;
    }
    parts_.view.scan_finished();
    return true;
}

// A file over the size limit is neither counted nor sent, and no drain follows.
void ScanRun::searchfilesFindFile(const std::string& path) {
    if (!within_size_limit(file_size_probe(path), parts_.choices.max_file_size_mb())) return;
    if (fast_) {
        if (Clock::now() - last_pump_ >= kFastEventInterval) show_progress_and_pump();
        // Room for this request first, so that no more than the bound ever wait.
        wait_for_room(std::max<std::size_t>(parts_.requests_in_flight, 1) - 1);
        if (walk_aborted_) return;
    }
    switch (parts_.requests.send(path, parts_.choices.heuristics_level())) {
        case scanlink::ScanLink::SendResult::PathRefused:
            return;
        case scanlink::ScanLink::SendResult::LinkDown:
            link_lost_ = true;
            search_.abort();
            return;
        case scanlink::ScanLink::SendResult::Sent:
            break;
    }
    ++parts_.counters.scanned;
    if (fast_) {
        unshown_path_ = path;
        return;
    }
    parts_.view.file_requested(path, parts_.counters.scanned);
    if (parts_.request_pause.count() > 0) parts_.pauses.sleep(parts_.request_pause);
    parts_.requests.drain();
}

void ScanRun::searchfilesProgress() {
    if (fast_)
        show_progress_and_pump();
    else
        parts_.events.pump_events();
}

// Stop, the window closing or a lost link end the wait: what is queued is left to the link.
void ScanRun::wait_for_room(std::size_t limit) {
    while (!walk_aborted_ && !link_lost_ && !parts_.requests.wait_for_room(limit, kFastEventInterval))
        show_progress_and_pump();
}

void ScanRun::show_progress_and_pump() {
    show_latest_request();
    parts_.events.pump_events();
    last_pump_ = Clock::now();
}

void ScanRun::show_latest_request() {
    if (unshown_path_.empty()) return;
    parts_.view.file_requested(unshown_path_, parts_.counters.scanned);
    unshown_path_.clear();
}

}  // namespace scanning
