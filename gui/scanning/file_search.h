// The scan run's file search: walks one root depth first and reports the regular files whose
// names the current masks select.
//
// Order: a folder's entries sorted by name (bytewise), its files reported in that order, then
// each subfolder walked in that order with the same steps. The same tree always gives the same
// order, whatever the file system returns.
//
// Stays on the root's file system unless told otherwise: a folder on another device than its
// parent folder is entered only when the enter-mount callback says so. Never follows a symbolic
// link inside the tree (the root itself may be one: the user chose it), and reports regular
// files only. A folder that cannot be opened or read is skipped; the walk goes on.
//
// Main thread only. The callbacks may abort the search, replace its masks (a scan started from
// inside the running one does) or start another search, which is refused.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace scanning {

class FileSearch {
public:
    using FoundFile = std::function<void(const std::string& path)>;
    using Progress = std::function<void()>;
    using EnterMount = std::function<bool(const std::string& folder)>;
    using Excluded = std::function<bool(const std::string& path)>;

    void set_root(std::string root) { root_ = std::move(root); }
    // Read for every file tested, so new masks take effect at once.
    void set_masks(std::vector<std::string> masks) { masks_ = std::move(masks); }
    // searchfilesFindFile: the full path of each selected file.
    void set_on_find_file(FoundFile on_find_file) { on_find_file_ = std::move(on_find_file); }
    // searchfilesProgress: at every folder entry, before the abort is checked.
    void set_on_progress(Progress on_progress) { on_progress_ = std::move(on_progress); }
    // Asked for a folder on another device than its parent; none (the default) enters none.
    void set_enter_mount(EnterMount enter_mount) { enter_mount_ = std::move(enter_mount); }
    // Asked for every folder before it is opened (the root too) and every selected file before it
    // is reported; true leaves it out (exclusions.h). None (the default) leaves out nothing.
    void set_excluded(Excluded excluded) { excluded_ = std::move(excluded); }

    // Walks the root; returns when the walk has ended or was aborted. False at once, walking
    // nothing, while a search is already running.
    bool search();
    // Makes a running search end at its next folder entry; nothing when none runs.
    void abort();
    bool searching() const { return searching_; }

private:
    void walk();

    std::string root_;
    std::vector<std::string> masks_;
    FoundFile on_find_file_;
    Progress on_progress_;
    EnterMount enter_mount_;
    Excluded excluded_;
    bool searching_ = false;
    bool aborted_ = false;
};

}  // namespace scanning
