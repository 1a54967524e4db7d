/*
 * Controls the installed daemon through the service tool, running start and stop behind the
 * configured privilege command and status as is. stop() launches its command without waiting;
 * stop_in_progress() later collects it and turns a failed run into stop_refusal_, which the next
 * start() reports once instead of starting. current_state() maps the LSB status exit code to a
 * state and falls back on the pid file, checked with the probe, when the code says nothing usable.
 * key_name_from_display_name() scans the init script folder for a matching LSB Short-Description.
 */
#include "platform/system_service_control.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "platform/daemon_pid.h"
#include "platform/init_script_header.h"

namespace platform {
namespace {

// A std::string copy of the key, so it joins into commands and texts with +.
const std::string kKey(kServiceKeyName);

// The LSB block sits at the top of a script; reading further only costs time.
constexpr std::size_t kHeaderReadLimit = 64 * 1024;

// LSB status exit codes.
constexpr int kStatusRunning = 0;
constexpr int kStatusDeadWithPidFile = 1;
constexpr int kStatusDeadWithLockFile = 2;
constexpr int kStatusNotRunning = 3;

// Strips spaces, tabs and line ends at both ends; output made only of those gives an empty string,
// and "  no\n" becomes "no".
std::string trimmed_output(const std::string& output) {
    const auto first = output.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = output.find_last_not_of(" \t\r\n");
    return output.substr(first, last - first + 1);
}

// "service vams start exited with 1: <what it printed>" or why it could not run.
std::string command_problem(const std::string& command, const CommandResult& result) {
    // A command that never ran has no exit code or output to show, only the runner's reason.
    if (!result.ran) return result.error;
    std::string text = command + " exited with " + std::to_string(result.exit_code);
    const std::string output = trimmed_output(result.output);
    if (!output.empty()) text += ": " + output;
    return text;
}

bool is_packaging_leftover(const std::string& name) {
    // "vams.dpkg-old", "vams~" and ".hidden" are all left out, and so is an empty name.
    return name.empty() || name.front() == '.' || name.back() == '~' || name.find(".dpkg-") != std::string::npos;
}

std::string read_head(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(kHeaderReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Keeps only the bytes actually read: a file shorter than the limit, or one that failed to
    // open, gives fewer, down to none.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

SystemServiceControl::SystemServiceControl(SystemServiceSettings settings, std::unique_ptr<CommandRunner> runner,
                                           std::unique_ptr<ProcessProbe> probe)
    : settings_(std::move(settings)), runner_(std::move(runner)), probe_(std::move(probe)) {}

// outcome() is empty while the command still runs. Once it has ended, a run that failed or exited
// non-zero becomes stop_refusal_, and the command is dropped, so its outcome is collected just
// once.
bool SystemServiceControl::stop_in_progress() {
    if (!stop_command_) return false;
    const auto outcome = stop_command_->outcome();
    if (!outcome) return true;
    if (!outcome->ran || outcome->exit_code != 0)
        stop_refusal_ = "Cannot stop the scan server: " + command_problem(command_text("stop"), *outcome);
    stop_command_.reset();
    return false;
}

int SystemServiceControl::current_state() {
    last_error_.clear();
    // Asked before the status: a stop that ends in between must not leave a reading taken
    // while the daemon was still going as the final word.
    const bool stopping = stop_in_progress();
    const CommandResult status = runner_->run({settings_.service_tool, kKey, "status"});
    const bool known_script = std::filesystem::exists(settings_.init_dir + "/" + kKey);

    int state = service_state::kUnknown;
    if (status.ran && status.exit_code == kStatusRunning) {
        const PidFileContents pid = read_pid_file(settings_.pid_file);
        const bool pid_file_denies =
            pid.status == PidFileContents::Status::Ok && !probe_->runs_program(pid.pid, settings_.daemon);
        state = pid_file_denies ? service_state::kStopped : service_state::kRunning;
    } else if (status.ran && (status.exit_code == kStatusNotRunning || status.exit_code == kStatusDeadWithLockFile ||
                              (status.exit_code == kStatusDeadWithPidFile && known_script))) {
        state = service_state::kStopped;
    } else {
        // Exit 4, status 1 with no init script, or a tool that could not run all land here: the
        // pid file decides, and its problem text carries the status failure.
        state = state_from_pid_file(command_problem("service " + kKey + " status", status));
    }

    // The stop is over when its command is: the init script removes the pid file only after
    // the daemon has gone, and a start before that would lose its own pid file.
    if (stopping && state != service_state::kUnknown) state = service_state::kStopPending;
    return state;
}

int SystemServiceControl::state_from_pid_file(const std::string& status_problem) {
    const PidFileContents pid = read_pid_file(settings_.pid_file);
    if (pid.status == PidFileContents::Status::Ok) {
        return probe_->runs_program(pid.pid, settings_.daemon) ? service_state::kRunning : service_state::kStopped;
    }
    std::string pid_problem = pid.error;
    // Missing and Invalid get texts naming the pid file; an unreadable file keeps its read error.
    if (pid.status == PidFileContents::Status::Missing) pid_problem = settings_.pid_file + " does not exist";
    if (pid.status == PidFileContents::Status::Invalid) pid_problem = settings_.pid_file + " holds no process id";
    last_error_ = "Cannot tell whether the scan server runs: " + status_problem + "; " + pid_problem;
    return service_state::kUnknown;
}

bool SystemServiceControl::start() {
    last_error_.clear();
    // Checked first, since a stop that has just ended leaves its refusal in stop_refusal_ for the
    // test below.
    if (stop_in_progress()) {
        last_error_ = "The scan server is still stopping; start it again once it has stopped.";
        return false;
    }
    if (!stop_refusal_.empty()) {
        // std::exchange hands the refusal over and clears it, so only this one start() fails for
        // it.
        last_error_ = std::exchange(stop_refusal_, {});
        return false;
    }
    const CommandResult result = runner_->run(privileged("start"));
    if (result.ran && result.exit_code == 0) return true;
    last_error_ = "Cannot start the scan server: " + command_problem(command_text("start"), result);
    return false;
}

bool SystemServiceControl::stop() {
    last_error_.clear();
    // A second stop while the first still runs launches nothing more.
    if (stop_in_progress()) return true;  // asked already
    // An unreported refusal from an earlier stop is dropped; only this stop's outcome counts.
    stop_refusal_.clear();
    stop_command_ = runner_->start(privileged("stop"));
    // A command that could not even be run is told here rather than by the next start().
    if (stop_in_progress() || stop_refusal_.empty()) return true;
    last_error_ = std::exchange(stop_refusal_, {});
    return false;
}

std::vector<std::string> SystemServiceControl::privileged(const std::string& action) const {
    std::vector<std::string> argv = settings_.privilege_command;
    // With privilege_command {"/usr/bin/sudo", "-n"} and the default tool, "stop" gives
    // /usr/bin/sudo -n /usr/sbin/service vams stop.
    argv.insert(argv.end(), {settings_.service_tool, kKey, action});
    return argv;
}

std::string SystemServiceControl::command_text(const std::string& action) const {
    std::string text;
    // Each privilege word is shown by file name only, so "/usr/bin/sudo" becomes "sudo"; the tool
    // is always written "service", whatever service_tool holds.
    for (const auto& word : settings_.privilege_command) text += std::filesystem::path(word).filename().string() + " ";
    return text + "service " + kKey + " " + action;
}

std::optional<std::string> SystemServiceControl::key_name_from_display_name(std::string_view display) {
    last_error_.clear();
    std::error_code error;
    std::vector<std::filesystem::path> scripts;
    // increment(error) ends the loop on the first error instead of throwing.
    for (std::filesystem::directory_iterator it(settings_.init_dir, error), end; !error && it != end;
         it.increment(error)) {
        if (!is_packaging_leftover(it->path().filename().string())) scripts.push_back(it->path());
    }
    if (error) {
        last_error_ = "Cannot search the services in " + settings_.init_dir + ": " + error.message();
        return std::nullopt;
    }
    // Sorted so that, of several matches, the first by name answers, whatever order the directory
    // gave.
    std::sort(scripts.begin(), scripts.end());
    for (const auto& script : scripts) {
        std::error_code ignored;
        // Links to regular files count; anything else, or a path whose type cannot be read, is
        // passed over.
        if (!std::filesystem::is_regular_file(script, ignored)) continue;
        const auto description = lsb_header_field(read_head(script), "Short-Description");
        if (description && same_display_name(*description, display)) return script.filename().string();
    }
    return std::nullopt;
}

}  // namespace platform
