/*
 * Places the two shipped data files in a folder without ever overwriting one that already exists.
 * place_once has a caller-supplied writer fill a temporary file beside the target, then renames it
 * onto the target only if no entry of that name exists, removing the temporary in every other
 * case. place_shipped_files runs place_once for the settings file with the shipped settings text
 * and for the extension list with the default list, and reports for each whether it was written or
 * kept.
 */
#include "gui/settings/shipped_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "gui/scanning/extension_list.h"
#include "gui/settings/settings_file.h"
#include "gui/settings/settings_table.h"
#include "platform/rename_no_replace.h"
#include "platform/text_file.h"

namespace settings {

Placed place_once(const std::string& path, const std::function<void(const std::string& temporary)>& write) {
    // The process id in the name keeps two processes placing the same folder at once from writing
    // into one temporary file.
    const std::string temporary = path + ".shipped-" + std::to_string(::getpid());
    try {
        write(temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    const auto renamed = platform::rename_no_replace(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str());
    if (renamed) return Placed::kWritten;
    ::unlink(temporary.c_str());
    // EEXIST means an entry is already at path; any other rename error throws.
    if (renamed.error == EEXIST) return Placed::kKept;
    throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(renamed.error));
}

ShippedFiles place_shipped_files(const std::string& folder) {
    ShippedFiles placed;
    const std::string settings_file = folder + "/" + kSettingsFileName;
    placed.settings = place_once(settings_file, [&](const std::string& temporary) {
        if (const int error = platform::replace_file(temporary, shipped_settings_text()))
            throw std::runtime_error("Cannot create file \"" + settings_file + "\". " + std::strerror(error));
    });
    placed.extension_list =
        place_once(folder + "/" + scanning::kExtensionListFileName, [](const std::string& temporary) {
            scanning::save_extension_list(temporary, scanning::default_extension_list());
        });
    return placed;
}

}  // namespace settings
