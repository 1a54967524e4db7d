// What every scan leaves out: paths (a folder with everything below it, or one file) and name
// patterns, from the list file "exclude.lst" in the data root and from vamscan --exclude. Free of
// Qt, for vamscan and the windowed program's walker alike.
//
// An entry starting with "/" is a path; any other entry without "/" is a name pattern, matched
// against the name of each file and folder by the rules of the scan masks (mask_matching.h:
// "*", "?", ASCII letters without regard to case). Paths are compared by their text after
// "." and ".." and repeated slashes are resolved; an excluded path that exists is also excluded
// under its real name (symbolic links resolved), so a walk through the link's target meets it
// too.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scanning {

inline constexpr const char* kExclusionListFileName = "exclude.lst";
// A longer list file is not read.
inline constexpr std::size_t kMostExclusionListBytes = 1 << 20;

class Exclusions {
public:
    // A relative path ("build/", "./cache") is taken from the current folder; the empty entry
    // and a bare "." are ignored. False, adding nothing, for an entry that names nothing to leave
    // out.
    bool add(std::string_view entry);
    bool empty() const { return paths_.empty() && patterns_.empty(); }

    // True when a walk must not enter the folder or read the file at path: it is an excluded path
    // or lies below one, or its name matches a pattern. Checked before a folder is opened, so an
    // excluded folder is never opened at all.
    bool excludes(std::string_view path) const;
    // The same for a file met without a walk (real-time protection): a folder above it whose
    // name matches a pattern leaves it out too.
    bool excludes_with_parents(std::string_view path) const;

private:
    std::vector<std::string> paths_;  // absolute and resolved, without a trailing slash
    std::vector<std::string> patterns_;
    std::string current_folder_;  // for relative paths; read once, at the first path entry
};

// True when the absolute, resolved path is folder or lies below it.
bool lies_within(std::string_view path, std::string_view folder);

// "/a/./b//c/../d/" as "/a/b/d": the path's text, without asking the file system.
std::string lexically_resolved(std::string_view absolute_path);

// The entries of a list file: one per line (LF, CR LF or CR), blanks at either end trimmed;
// empty lines and lines starting with "#" are skipped, and so is a relative path ("a/b"), which
// would mean another folder in every program that reads the list. A missing file is an empty
// list. Throws std::runtime_error "Cannot open file "PATH". REASON" for a file that cannot be
// read, is not a regular file or is over 1 MiB.
std::vector<std::string> read_exclusion_list(const std::string& path);
// The list file of folder as a process running as root may obey it (platform/trusted_file.h):
// read as read_exclusion_list does, and refused with std::runtime_error "Cannot open file
// "PATH". REASON" when another account could change it or its folder.
std::vector<std::string> read_trusted_exclusion_list(const std::string& folder, gid_t administrators);
// The entries of a list file's text, by the same rules.
std::vector<std::string> parse_exclusion_list(std::string_view text);

// Writes the entries, one per line ending in LF, whole or not at all (platform::replace_file).
// Throws std::runtime_error "Cannot create file "PATH". REASON" on failure, the file then as it
// was; an entry holding a line end or a NUL byte is refused the same way, as it would come back
// as other entries.
void write_exclusion_list(const std::string& path, const std::vector<std::string>& entries);

}  // namespace scanning
