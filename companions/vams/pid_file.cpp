#include "companions/vams/pid_file.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/daemon_pid.h"

namespace vams {

PidFile::PidFile(std::string path) : path_(std::move(path)) {
    if (const std::string problem = platform::write_pid_file(path_, ::getpid()); !problem.empty())
        throw std::runtime_error(problem);
}

PidFile::~PidFile() {
    ::unlink(path_.c_str());
}

}  // namespace vams
