// The daemon's pid file, written whole through a rename and removed at a clean exit.
#pragma once
#include <string>

namespace vams {

class PidFile {
public:
    // Throws std::runtime_error with the reason when the file cannot be written.
    explicit PidFile(std::string path);
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

private:
    std::string path_;
};

}  // namespace vams
