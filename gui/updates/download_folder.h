// Where an update run puts what it downloads before checking it: a folder of its own, made
// fresh for each run with mode 0700 beside the folders the files go to, and reached only
// through the descriptor taken when it was made. Nobody else can plant a file or a link in it,
// and a folder renamed or replaced under its name by another account changes nothing.
#pragma once
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace updates {

class DownloadFolder {
public:
    // Makes "PARENT/.download-XXXXXX"; throws UpdateError when it cannot.
    explicit DownloadFolder(const std::string& parent);
    // Removes what it still holds, and itself.
    ~DownloadFolder();
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;

    // A new empty file `name`, opened for reading and writing. Never opens what is already there
    // (O_CREAT | O_EXCL | O_NOFOLLOW): throws UpdateError instead.
    platform::UniqueFd create(const std::string& name);
    // Renames `name` to `destination` (a path) and forgets it; throws UpdateError.
    void move_out(const std::string& name, const std::string& destination);
    // Where it was made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    platform::UniqueFd parent_;
    platform::UniqueFd folder_;
    std::vector<std::string> created_;
};

}  // namespace updates
