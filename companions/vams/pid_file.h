// The daemon's pid file, held for the daemon's life.
//
// The file is locked (flock) by the process it names, so a second server given the same file
// is refused instead of overwriting it, and a server removes the file at exit only while it is
// still its own. It is written whole through a uniquely named temporary file renamed into place,
// never opened through a symbolic link.
#pragma once
#include <sys/types.h>

#include <string>

namespace vams {

class PidFile {
public:
    // Throws std::runtime_error with the reason when another process holds the file or it
    // cannot be written.
    explicit PidFile(std::string path);
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

private:
    std::string path_;
    int fd_ = -1;  // open on the file in place, holding its lock
};

}  // namespace vams
