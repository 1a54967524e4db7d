#include "gui/updates/update_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/updates/update_error.h"
#include "platform/text_file.h"

namespace updates {

namespace {

constexpr const char* kDownloadSuffix = ".download";
constexpr std::chrono::milliseconds kMergePoll{100};

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Removes the temporary files of a download however the install ends.
class DownloadedFiles {
public:
    explicit DownloadedFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    ~DownloadedFiles() {
        for (const auto& path : paths_) ::unlink(path.c_str());
    }
    DownloadedFiles(const DownloadedFiles&) = delete;
    DownloadedFiles& operator=(const DownloadedFiles&) = delete;

private:
    std::vector<std::string> paths_;
};

}  // namespace

std::string update_file_name(const std::string& written, const std::string& extension) {
    const bool control = std::any_of(written.begin(), written.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (written.empty() || written == "." || written == ".." || written.find('/') != std::string::npos || control)
        throw UpdateError("The update server's version file names no usable file: \"" + written + extension + "\"");
    return written + extension;
}

UpdateRun::UpdateRun(UpdateRunParts parts) : parts_(std::move(parts)) {}

void UpdateRun::run() {
    RunView& view = parts_.view;
    view.set_stop_enabled(true);
    view.clear_log();
    view.show_update_page();
    try {
        install_file(kNewVersionFile, in_data_root(kNewVersionFile));
        const VersionFile server = read_version_file(in_data_root(kNewVersionFile));
        const VersionFile installed = read_version_file(in_data_root(kOldVersionFile));
        module_step(server, installed);
        database_step(server, installed);
        ::unlink(in_data_root(kNewVersionFile).c_str());
    } catch (const UpdateStopped&) {
        view.append_log("Update stopped.");
        view.set_stop_enabled(false);
        return;
    }
    view.append_log("Check for update complete");
    view.set_stop_enabled(false);
    view.show_completion();
}

void UpdateRun::module_step(const VersionFile& server, const VersionFile& installed) {
    if (server.module <= installed.module) {
        parts_.view.append_log("Modules are up to date.");
        return;
    }
    const std::string package = update_file_name(server.module_line(), ".exe");
    const std::string program = in_data_root(std::string(kProgramFolder) + "/" + package);
    install_file(package, program, Mode::Executable);
    check_stop();
    parts_.start_program(program);
    // The database line stays as installed until the database step has merged its increments:
    // a failed database step must not read as up to date next time.
    VersionFile modules_only = server;
    modules_only.lines[2] = installed.lines[2];
    record_installed(modules_only);
    finish_install(kModuleRestartPause);
    parts_.view.show_tray_notice(kTrayTitle, "One or more modules have been updated.");
    parts_.view.append_log("One or more modules have been upgraded.");
}

void UpdateRun::database_step(const VersionFile& server, const VersionFile& installed) {
    if (server.database <= installed.database) {
        parts_.view.append_log("Malware Databases are up to date.");
        return;
    }
    std::vector<std::string> increments;
    if (server.database - installed.database > 1) {
        for (std::int64_t version = installed.database + 1; version <= server.database; ++version)
            increments.push_back(std::to_string(version) + ".dat");
    } else {
        increments.push_back(update_file_name(server.database_line(), ".dat"));
    }
    for (const auto& increment : increments) {
        install_file(increment, in_data_root(std::string(kDatabaseFolder) + "/" + increment));
        check_stop();
    }
    merge_increments(server.database);
    record_installed(server);
    finish_install(kDatabaseRestartPause);
    parts_.view.show_tray_notice(kTrayTitle, "Malware database has been updated to version " + server.database_line());
}

// The merge tool runs detached; it says how it ended in its result file, and the scan server
// may restart only once the merged databases are in place.
void UpdateRun::merge_increments(std::int64_t expected_version) {
    const std::string folder = in_data_root(kDatabaseFolder);
    const std::string tool = folder + "/" + kMergeTool;
    const std::string result = folder + "/" + kMergeResult;
    if (::access(tool.c_str(), X_OK) != 0)
        throw UpdateError("Cannot run the database merge tool \"" + tool + "\": " + std::strerror(errno));
    if (::unlink(result.c_str()) != 0 && errno != ENOENT)
        throw UpdateError("Cannot remove \"" + result + "\": " + std::strerror(errno));
    parts_.start_program(tool);
    for (std::chrono::milliseconds waited{0}; !file_exists(result); waited += kMergePoll) {
        if (waited >= parts_.merge_time_limit)
            throw UpdateError("The database merge tool \"" + tool + "\" did not finish; the database was not updated.");
        parts_.view.wait(kMergePoll);
    }
    std::vector<std::string> lines;
    try {
        lines = platform::split_text_lines(platform::read_small_text_file(result, 64 * 1024));
    } catch (const std::exception& error) {
        throw UpdateError(error.what());
    }
    const std::string expected = "merged " + std::to_string(expected_version);
    if (lines.empty() || lines.front() != expected) {
        const std::string reason = lines.size() > 1 ? lines[1] : lines.empty() ? "no result" : lines.front();
        throw UpdateError("The malware database could not be updated: " + reason);
    }
}

void UpdateRun::record_installed(const VersionFile& server) {
    write_version_file(in_data_root(kOldVersionFile), server.lines);
    ::unlink(in_data_root(kNewVersionFile).c_str());
}

void UpdateRun::finish_install(std::chrono::milliseconds restart_pause) {
    parts_.view.append_log("Installing updates...");
    parts_.view.set_progress(20);
    parts_.scan_server.restart(restart_pause);
    parts_.view.append_log("Finished installing updates.");
    parts_.scan_server.relink();
}

void UpdateRun::install_file(const std::string& name, const std::string& destination, Mode mode) {
    check_stop();
    const std::string file = in_data_root(name + kDownloadSuffix);
    const std::string signature = in_data_root(name + kSignatureSuffix + kDownloadSuffix);
    const DownloadedFiles downloads({file, signature});
    parts_.transport.download(name, file);
    parts_.transport.download(name + kSignatureSuffix, signature);
    if (!parts_.signature_valid(file, signature))
        throw UpdateError("The update file \"" + name + "\" failed its signature check and was not installed.");
    // A module package is run from where it lands.
    if (mode == Mode::Executable) ::chmod(file.c_str(), 0755);
    if (::rename(file.c_str(), destination.c_str()) != 0)
        throw UpdateError("Cannot install \"" + destination + "\": " + std::strerror(errno));
}

std::string UpdateRun::in_data_root(const std::string& name) const {
    return parts_.data_root + "/" + name;
}

void UpdateRun::check_stop() const {
    if (parts_.view.stop_requested()) throw UpdateStopped();
}

}  // namespace updates
