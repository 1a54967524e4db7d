// Start at logon of a program for one user: an XDG autostart entry "NAME.desktop" in the user's
// own autostart folder, which the desktop reads at that user's logon.
//
// The desktop takes a user's entry in place of the machine-wide one of the same name
// (/etc/xdg/autostart), and Hidden=true there means "do not start". So the user's choice lives
// in the user's own file alone: registering writes an entry that starts the program, removing
// writes one with Hidden=true, which also keeps a machine-wide entry from starting it for this
// user. The machine-wide entry is only read, to tell whether there is anything to remove; it is
// root's and 0644, since its Exec line runs for every account that logs on.
//
// The user's folder must be a real folder owned by the calling account: a process never writes
// where another account could swap the file under it (root started with another user's HOME
// included). Entries are written through a temporary file renamed into place.
#pragma once
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

inline constexpr const char* kSystemAutostartFolder = "/etc/xdg/autostart";

// The calling user's autostart folder: $XDG_CONFIG_HOME/autostart when that is an absolute path
// (the XDG rules ignore a relative one), else .config/autostart of home_folder() (app_paths.h).
// Empty when there is no home at all.
std::string user_autostart_folder();
// The same from given values; either may be null.
std::string user_autostart_folder(const char* xdg_config_home, const char* home);

class Autostart {
public:
    enum class Removal {
        Removed,   // the program was started at logon and now is not
        NotFound,  // nothing starts it: no entry, or a hidden one
        NoAccess,  // the user's folder is not ours, or may not be written or made
    };

    // `folder`: the user's own folder, the only one written; `system_folder`: the machine-wide
    // one, read where the user has no entry of the name (empty: none).
    explicit Autostart(std::string folder = user_autostart_folder(),
                       std::string system_folder = kSystemAutostartFolder);

    // Registers `program` (a full path, started without arguments) under `name`, replacing an
    // earlier registration of that name. False when the entry cannot be written; last_error()
    // says why. Missing folders are made (the config folder 0700, as the XDG rules ask), as the
    // Run key is created on demand.
    bool add(const std::string& name, const std::string& program);
    // Stops the start at logon for this user by a hidden user entry; the machine-wide entry
    // stays as it is.
    Removal remove(const std::string& name);

    // The program that starts at this user's logon under `name`: the user's entry where there is
    // one, else the machine-wide one; nullopt when that entry is hidden or has no usable Exec line.
    std::optional<std::string> registered_program(const std::string& name) const;

    std::string entry_path(const std::string& name) const;
    const std::string& folder() const { return folder_; }
    const std::string& last_error() const { return last_error_; }

private:
    // The user's entry of `name` when it can be read, else the machine-wide one.
    std::optional<std::string> effective_entry(const std::string& name) const;
    UniqueFd open_folder(bool create);
    bool write_entry(const std::string& name, const std::string& text);

    std::string folder_;
    std::string system_folder_;
    std::string last_error_;
};

// The Exec value that starts `program` with no arguments: quoted and escaped as the Desktop
// Entry rules require when the path holds a reserved character, plain otherwise. nullopt for a
// path no Exec line can carry (control characters).
std::optional<std::string> desktop_exec_value(const std::string& program);
// The program (first argument) of an Exec value; nullopt when it cannot be read.
std::optional<std::string> desktop_exec_program(const std::string& value);

}  // namespace platform
