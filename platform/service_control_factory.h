// Which ServiceControl backend this copy of the program uses, decided at run time from where
// it runs:
//   - installed: the program root is /opt/varnolex, or the system's init script
//     (/etc/init.d/vams) exists and runs the vams beside this program (its DAEMON, as
//     /etc/default/vams may override it) -> the system service, through `service`;
//   - anything else (the build tree's staged folder, an unpacked copy) -> the staged
//     backend, which runs the vams beside this program itself.
// Deliberately not switchable by an environment variable: a stray variable must not make
// the windowed program drive a daemon other than the one it belongs to.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_control.h"

namespace platform {

enum class ServiceBackend { System, Staged };

// The program an init script starts: the last simple `DAEMON=path` assignment (quotes and
// `export` allowed, values with `$` skipped) in `defaults_file`, else in `init_script`;
// nullopt when the init script does not exist or assigns no DAEMON.
std::optional<std::string> init_script_daemon(const std::string& init_script, const std::string& defaults_file);

ServiceBackend choose_service_backend(const std::string& program_root, const std::string& init_script,
                                      const std::string& defaults_file);

// The product's administrators: members may start and stop the system service (through sudo).
inline constexpr const char* kAdministratorsGroup = "varnolex";
inline constexpr const char* kSudoTool = "/usr/bin/sudo";

// What goes before `service vams start|stop`: sudo without a password (`sudo -n`, which fails
// instead of asking) for an administrator who is not root and has sudo; nothing otherwise. A
// user outside the group never calls sudo, so their refused start is the service manager's
// plain answer, and sudo has no failed attempt of theirs to log and report.
std::vector<std::string> service_privilege_command(bool root, bool administrator, bool sudo_installed);
// Whether this process holds `group` (its effective group or a supplementary one): the
// process's own groups, as the file system checks them, not the account database's.
bool process_in_group(const std::string& group);

// The backend for this program, per the rule above. Throws std::runtime_error when the
// running program's folder cannot be found.
std::unique_ptr<ServiceControl> make_service_control();

}  // namespace platform
