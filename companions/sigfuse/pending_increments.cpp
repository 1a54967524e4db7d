/*
 * Finds the increment files in a folder and orders them for merging. increments_in keeps each
 * entry that ends in ".dat" and whose rest parses as a version. pending_increments drops those at
 * or below the installed version, sorts the rest by version and then name, and checks that the
 * versions rise one by one from installed + 1.
 */
#include "companions/sigfuse/pending_increments.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace sigfuse {
namespace {

constexpr std::string_view kIncrementSuffix = ".dat";

std::vector<PendingIncrement> increments_in(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) throw std::runtime_error(folder + ": " + std::strerror(errno));
    std::vector<PendingIncrement> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(kIncrementSuffix)) continue;
        try {
            found.push_back(
                {version_of_text(name.substr(0, name.size() - kIncrementSuffix.size())), std::string(name)});
        } catch (const std::invalid_argument&) {
            // not an increment's name (".dat", "a.dat", a number too large for any version)
        }
    }
    return found;
}

}  // namespace

std::vector<PendingIncrement> pending_increments(const std::string& folder, DatabaseVersion installed) {
    auto found = increments_in(folder);
    std::erase_if(found, [&](const PendingIncrement& p) { return p.version <= installed; });
    // Using the name as tie-break puts two files of one version next to each other in a fixed
    // order: "09.dat" sorts before "9.dat".
    std::sort(found.begin(), found.end(), [](const PendingIncrement& a, const PendingIncrement& b) {
        return a.version != b.version ? a.version < b.version : a.file_name < b.file_name;
    });
    DatabaseVersion expected = installed + 1;
    for (std::size_t i = 0; i < found.size(); ++i, ++expected) {
        // Duplicates are checked first: with installed 8 and 09.dat, 9.dat, index 1 expects 10, so
        // the next check would report 10 as missing instead of naming the duplicate.
        if (i > 0 && found[i].version == found[i - 1].version)
            throw std::runtime_error(found[i - 1].file_name + " and " + found[i].file_name + " are both increment " +
                                     std::to_string(found[i].version));
        // Installed 8 with files 9.dat and 11.dat: index 1 expects 10 and throws "increment 10
        // (10.dat) is missing before 11.dat".
        if (found[i].version != expected)
            throw std::runtime_error("increment " + std::to_string(expected) + " (" + std::to_string(expected) +
                                     ".dat) is missing before " + found[i].file_name);
    }
    return found;
}

}  // namespace sigfuse
