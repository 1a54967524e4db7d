// The folders whose files are scanned before they open (downloads, shares). The kernel marks
// folders one at a time, a mark covering the files directly in its folder, so each listed folder
// is marked with every folder below it, and a folder made or moved in later is marked as soon as
// inotify tells of it. The reader thread owns it.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "companions/vams/realtime/fanotify_group.h"
#include "platform/unique_fd.h"

namespace vams {

class OpenFolderMarks {
public:
    // Beyond this many folders the rest go unmarked (logged): each costs a mark and a watch.
    static constexpr std::size_t kMostFolders = 16384;

    // group must outlive the marks.
    OpenFolderMarks(FanotifyGroup& group, std::vector<std::string> roots);
    OpenFolderMarks(const OpenFolderMarks&) = delete;
    OpenFolderMarks& operator=(const OpenFolderMarks&) = delete;

    // Marks the roots and everything below them; the roots that could be marked. False with the
    // reason when inotify is refused, and nothing is marked then.
    bool start(std::vector<std::string>& marked_roots, std::string* why);
    // Readable when folders were made, moved in or removed below the roots.
    int fd() const { return inotify_.get(); }
    // Marks the folders made or moved in since the last call.
    void take_changes();
    std::size_t folders() const { return folders_.size(); }

private:
    // Marks folder and, when it is new to us or `again`, what lies below it.
    void mark_tree(const std::string& folder, bool again);
    bool mark_one(const std::string& folder, bool& is_new);

    FanotifyGroup& group_;
    const std::vector<std::string> roots_;
    platform::UniqueFd inotify_;
    std::unordered_map<int, std::string> folders_;  // by inotify watch, each folder's path
    bool said_too_many_ = false;
};

}  // namespace vams
