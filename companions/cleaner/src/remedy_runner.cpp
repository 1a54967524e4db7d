/*
 * Carries out a Remedy for the calling user: caller_context finds the caller's home and the
 * autostart folders to clean, expand_listed_path turns "~/" targets into full paths under that
 * home, and carry_out runs the steps, adding report lines for each. All process steps run first,
 * in listed order, then the file and autostart steps in listed order.
 */
#include "companions/cleaner/src/remedy_runner.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "companions/cleaner/src/listed_file.h"
#include "companions/cleaner/src/listed_process.h"

namespace cleaner {
namespace {

constexpr const char* kSystemAutostart = "/etc/xdg/autostart";

// Looks up the effective user's entry in the password database; any failure, including an entry
// too large for the 16384-byte buffer, gives an empty home.
std::string account_home() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

// realpath resolves links and "." or ".." in the home; a relative or unresolvable path gives an
// empty string, which means the home is unknown.
std::string resolved(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string describe(const std::string& path, const RemoveResult& result) {
    switch (result.outcome) {
        case RemoveOutcome::Removed:
            return "removed " + path;
        case RemoveOutcome::Absent:
            return "not found " + path;
        case RemoveOutcome::SymlinkOnTheWay:
            return "refused " + path + ": a symbolic link on the way";
        case RemoveOutcome::NotRegularFile:
            return "refused " + path + ": not a regular file";
        case RemoveOutcome::Failed:
            break;
    }
    // Only Failed reaches this line, with the errno that remove_listed_file gave.
    return "failed " + path + ": " + std::strerror(result.error);
}

void end_processes(const std::string& target, const CleanContext& context, std::vector<std::string>& report) {
    const std::string path = expand_listed_path(target, context.home);
    if (path.empty()) {
        report.push_back("refused " + target + ": the caller's home is unknown");
        return;
    }
    const EndResult result = end_processes_running(path);
    if (result.ended > 0)
        report.push_back("ended " + std::to_string(result.ended) + (result.ended == 1 ? " process" : " processes") +
                         " running " + path);
    // A pid of 0 marks that /proc itself could not be listed.
    for (const auto& [pid, error] : result.refused)
        report.push_back(pid == 0 ? "failed " + path + ": cannot list processes: " + std::strerror(error)
                                  : "could not end process " + std::to_string(pid) + " running " + path + ": " +
                                        std::strerror(error));
    // Reported so that every process step leaves at least one line.
    if (result.ended == 0 && result.refused.empty()) report.push_back("no process running " + path);
}

void remove_file(const std::string& target, const CleanContext& context, std::vector<std::string>& report) {
    const std::string path = expand_listed_path(target, context.home);
    if (path.empty())
        report.push_back("refused " + target + ": the caller's home is unknown");
    else
        report.push_back(describe(path, remove_listed_file(path)));
}

}  // namespace

CleanContext caller_context() {
    CleanContext context;
    const char* home = std::getenv("HOME");
    // HOME is used only when it is absolute; otherwise the home from the password database is
    // used, and either one then goes through realpath.
    context.home = resolved(home != nullptr && home[0] == '/' ? home : account_home());
    if (context.home == "/") context.home.clear();  // "~/x" must not become a system path
    if (!context.home.empty()) context.autostart_folders.push_back(context.home + "/.config/autostart");
    // Only an effective user id of 0 also cleans the system-wide folder.
    if (::geteuid() == 0) context.autostart_folders.push_back(kSystemAutostart);
    return context;
}

std::string expand_listed_path(const std::string& target, const std::string& home) {
    if (!target.starts_with("~/")) return target;
    // With home "/home/u", "~/.cache/x" becomes "/home/u/.cache/x"; an unknown home, or one not in
    // listed form, yields an empty string, which callers report as refused.
    if (home.empty() || !is_listed_path_form(home)) return {};
    return home + target.substr(1);
}

std::vector<std::string> carry_out(const Remedy& remedy, const CleanContext& context) {
    std::vector<std::string> report;
    for (const auto& step : remedy.steps)
        if (step.kind == StepKind::Process) end_processes(step.target, context, report);
    for (const auto& step : remedy.steps) {
        if (step.kind == StepKind::File) {
            remove_file(step.target, context, report);
        } else if (step.kind == StepKind::Autostart) {
            // Without folders an autostart step yields one refused line; otherwise it yields one
            // line per folder, two for root with a known home.
            if (context.autostart_folders.empty())
                report.push_back("refused autostart entry " + step.target + ": the caller's home is unknown");
            for (const auto& folder : context.autostart_folders)
                report.push_back(describe(folder + "/" + step.target, remove_listed_file(folder + "/" + step.target)));
        }
    }
    return report;
}

}  // namespace cleaner
