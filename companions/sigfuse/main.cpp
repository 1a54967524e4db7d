// sigfuse: merges the database increments of its working folder into the databases.
//
// The update run starts it detached in "Update/Database/" with no arguments and waits for
// "sigfuse.result" there; the databases are in the data root two folders up. Installed, the
// packaged program in /opt/varnolex works on /var/opt/varnolex.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "companions/sigfuse/merge_run.h"
#include "companions/sigfuse/result_file.h"
#include "platform/app_paths.h"
#include "platform/component_log.h"
#include "platform/escaped_text.h"
#include "platform/unique_fd.h"

namespace {

constexpr const char* kLockFileName = "sigfuse.lock";
constexpr const char* kUsage = "usage: sigfuse [--data-root DIR]";

std::string absolute_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
    return resolved;
}

// Held until the process ends: a second sigfuse waits here until the first is done, then finds
// nothing newer than what the first merged. The lock file may be another administrator's, made
// under their umask and not writable by this user: flock needs only a descriptor, so it is
// opened for reading then.
platform::UniqueFd lock_work_folder(const std::string& work_folder) {
    const std::string path = work_folder + "/" + kLockFileName;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    platform::UniqueFd fd(::open(path.c_str(), flags | O_RDWR | O_CREAT, 0666));
    if (!fd && errno == EACCES) fd = platform::UniqueFd(::open(path.c_str(), flags | O_RDONLY));
    if (!fd) throw std::runtime_error(path + ": " + std::strerror(errno));
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) throw std::runtime_error(path + ": " + std::strerror(errno));
    return fd;
}

void log_line(const std::string& text) {
    platform::log_component_line("sigfuse", platform::escape_control_characters(text));
}

// The merge under the folder's lock, with the result written before the lock is let go, so the
// last result file is always that of the last run.
int merge_and_report(const std::string& work_folder, const std::string& data_root) {
    sigfuse::MergeOutcome outcome;
    platform::UniqueFd lock;
    try {
        lock = lock_work_folder(work_folder);
        outcome = sigfuse::merge_pending_increments(work_folder, absolute_path(data_root));
    } catch (const std::exception& e) {
        outcome = {false, 0, e.what()};
    }
    log_line(outcome.merged ? outcome.report : "failed: " + outcome.report);
    if (const int error = sigfuse::write_result_file(work_folder, outcome); error != 0) {
        log_line("cannot write " + work_folder + "/" + sigfuse::kResultFileName + ": " + std::strerror(error));
        return 1;
    }
    return outcome.merged ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string work_folder = ".";
    try {
        work_folder = absolute_path(".");
    } catch (const std::exception&) {
        // the working folder is gone; writing the result will fail and be logged
    }
    // The packaged program, which an installed product's update run starts in its own folder
    // (the data root's copy lies where the administrators share it), merges the installed data
    // root's increments.
    const std::string packaged_folder = std::string(platform::kInstalledProgramRoot) + "/Update/Database";
    if (argc == 1 && work_folder == packaged_folder) {
        const std::string data_root = platform::kInstalledDataRoot;
        return merge_and_report(data_root + "/Update/Database", data_root);
    }
    if (argc == 1) return merge_and_report(work_folder, work_folder + "/../..");
    if (argc == 3 && std::strcmp(argv[1], "--data-root") == 0) return merge_and_report(work_folder, argv[2]);
    log_line(std::string("failed: ") + kUsage);
    sigfuse::write_result_file(work_folder, {false, 0, kUsage});
    return 2;
}
