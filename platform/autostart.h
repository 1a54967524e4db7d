// Start at logon of a program for every user of the machine: an XDG autostart entry
// "NAME.desktop" in the system autostart folder, which desktops read at each logon.
//
// Who may change it: installed, the package ships the entry file owned root:varnolex, mode 0664,
// with Hidden=true, so the product's administrators (the group) can register and remove it
// although they may not write the folder. So an existing entry is always rewritten in place (its
// owner, group and mode stay as the package set them), and "removed" means Hidden=true, never a
// deleted file. Only a missing entry is created, through a temporary file renamed into place,
// which needs the right to write the folder (root, or the user's own scratch folder in tests).
#pragma once
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kSystemAutostartFolder = "/etc/xdg/autostart";

class Autostart {
public:
    enum class Removal {
        Removed,   // the entry was registered and is now hidden
        NotFound,  // no entry, or one already hidden
        NoAccess,  // the folder is missing, or neither it nor the entry may be written by us
    };

    explicit Autostart(std::string folder = kSystemAutostartFolder);

    // Registers `program` (a full path, started without arguments) under `name`, replacing an
    // earlier registration of that name. False when the entry cannot be written; last_error()
    // says why. A missing folder is created (one level), as the Run key is created on demand.
    bool add(const std::string& name, const std::string& program);
    Removal remove(const std::string& name);

    // The program registered under `name`; nullopt when there is no entry, it is hidden, or it
    // has no usable Exec line.
    std::optional<std::string> registered_program(const std::string& name) const;

    std::string entry_path(const std::string& name) const;
    const std::string& folder() const { return folder_; }
    const std::string& last_error() const { return last_error_; }

private:
    bool write_entry(const std::string& path, const std::string& text);

    std::string folder_;
    std::string last_error_;
};

// The Exec value that starts `program` with no arguments: quoted and escaped as the Desktop
// Entry rules require when the path holds a reserved character, plain otherwise. nullopt for a
// path no Exec line can carry (control characters).
std::optional<std::string> desktop_exec_value(const std::string& program);
// The program (first argument) of an Exec value; nullopt when it cannot be read.
std::optional<std::string> desktop_exec_program(const std::string& value);

}  // namespace platform
