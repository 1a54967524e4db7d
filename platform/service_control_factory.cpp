/*
 * Picks and builds the ServiceControl backend. choose_service_backend chooses System when the
 * program root is the installed one, or when the init script's DAEMON resolves to the vams beside
 * this program; otherwise it chooses Staged. For System, make_service_control fills the settings:
 * the first executable service tool, the daemon path, and a sudo prefix for administrators who are
 * not root.
 */
#include "platform/service_control_factory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/app_paths.h"
#include "platform/staged_service_control.h"
#include "platform/system_service_control.h"
#include "platform/trusted_file.h"

namespace platform {
namespace {

constexpr const char* kInitScript = "/etc/init.d/vams";
constexpr const char* kDefaultsFile = "/etc/default/vams";
// Probed in this order; the first executable one is used.
constexpr const char* kServiceTools[] = {"/usr/sbin/service", "/sbin/service", "/usr/bin/service"};

std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The value of a `DAEMON=` line, or nullopt for any other line or a value we cannot evaluate.
std::optional<std::string> daemon_assignment(std::string_view line) {
    line = without_leading_blanks(line);
    // "export " is 7 characters; blanks after it are skipped too.
    if (line.starts_with("export ")) line = without_leading_blanks(line.substr(7));
    if (!line.starts_with("DAEMON=")) return std::nullopt;
    // Drops the 7 characters of "DAEMON=".
    line.remove_prefix(7);
    std::string_view value;
    if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
        const auto close = line.find(line.front(), 1);
        if (close == std::string_view::npos) return std::nullopt;
        // Example: DAEMON="/opt/a b/vams" gives /opt/a b/vams. An unclosed quote gives nullopt.
        value = line.substr(1, close - 1);
    } else {
        // Example: DAEMON=/usr/sbin/vams; rest gives /usr/sbin/vams. Stopping at \r handles CRLF
        // lines.
        value = line.substr(0, line.find_first_of(" \t;\r"));
    }
    // A value needing shell expansion cannot be evaluated here, so the line is ignored.
    if (value.empty() || value.find('$') != std::string_view::npos || value.find('`') != std::string_view::npos)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> last_daemon_assignment(const std::string& file) {
    std::ifstream in(file);
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);)
        if (auto value = daemon_assignment(line)) found = std::move(value);
    return found;
}

std::string resolved(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

std::string service_tool() {
    for (const char* tool : kServiceTools)
        if (::access(tool, X_OK) == 0) return tool;
    return kServiceTools[0];  // the failure to run it then names the usual place
}

}  // namespace

std::optional<std::string> init_script_daemon(const std::string& init_script, const std::string& defaults_file) {
    std::error_code error;
    // Without the init script there is no system service, even if the defaults file sets DAEMON.
    if (!std::filesystem::exists(init_script, error)) return std::nullopt;
    // The defaults file overrides the script, as it is sourced after the script's own assignment.
    if (auto overridden = last_daemon_assignment(defaults_file)) return overridden;
    return last_daemon_assignment(init_script);
}

ServiceBackend choose_service_backend(const std::string& program_root, const std::string& init_script,
                                      const std::string& defaults_file) {
    if (program_root == kInstalledProgramRoot) return ServiceBackend::System;
    const auto daemon = init_script_daemon(init_script, defaults_file);
    // Both sides are resolved, so links or ".." in either path still match.
    if (daemon && resolved(*daemon) == resolved(program_root + "/vams")) return ServiceBackend::System;
    return ServiceBackend::Staged;
}

std::vector<std::string> service_privilege_command(bool root, bool administrator, bool sudo_installed) {
    if (root || !administrator || !sudo_installed) return {};
    return {kSudoTool, "-n"};
}

bool process_in_group(const std::string& group) {
    const gid_t gid = group_id(group);
    // gid_t(-1) from group_id is taken as no such group.
    if (gid == gid_t(-1)) return false;
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // The group list may change between the two calls, so only the first `filled` entries are
    // searched.
    const int filled = ::getgroups(count, groups.data());
    return filled > 0 && std::find(groups.begin(), groups.begin() + filled, gid) != groups.begin() + filled;
}

std::unique_ptr<ServiceControl> make_service_control() {
    const std::string root = program_root();
    if (choose_service_backend(root, kInitScript, kDefaultsFile) == ServiceBackend::Staged) {
        return std::make_unique<StagedServiceControl>(root + "/vams", std::make_unique<ProcessCommandRunner>(),
                                                      std::make_unique<ProcProbe>());
    }
    SystemServiceSettings settings;
    settings.service_tool = service_tool();
    // The script's DAEMON when it names one, else the vams beside this program.
    settings.daemon = init_script_daemon(kInitScript, kDefaultsFile).value_or(root + "/vams");
    settings.privilege_command = service_privilege_command(::geteuid() == 0, process_in_group(kAdministratorsGroup),
                                                           ::access(kSudoTool, X_OK) == 0);
    return std::make_unique<SystemServiceControl>(std::move(settings), std::make_unique<ProcessCommandRunner>(),
                                                  std::make_unique<ProcProbe>());
}

}  // namespace platform
