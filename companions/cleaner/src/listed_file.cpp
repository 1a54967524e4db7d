/*
 * Removes one file by walking its absolute path component by component from a descriptor for "/",
 * then examining and unlinking the last component inside the final folder; each way the walk can
 * stop becomes a RemoveOutcome.
 */
#include "companions/cleaner/src/listed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace cleaner {
namespace {

// Empty components are dropped, so "/home//u/x" gives home, u, x.
std::vector<std::string> components_of(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        if (slash != 0) parts.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Why (folder, name) could not be entered or examined.
RemoveResult classify_failure(int folder, const std::string& name, int error) {
    // The entry is examined again without following it, so a link is reported as such whatever
    // errno the failed open gave; ENOTDIR, as when a component is a plain file, counts as absent.
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return {RemoveOutcome::SymlinkOnTheWay};
    if (error == ENOENT || error == ENOTDIR) return {RemoveOutcome::Absent};
    return {RemoveOutcome::Failed, error};
}

}  // namespace

RemoveResult remove_listed_file(const std::string& path) {
    const auto parts = components_of(path);
    if (path.empty() || path[0] != '/' || parts.empty()) return {RemoveOutcome::Failed, EINVAL};
    platform::UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return {RemoveOutcome::Failed, errno};
    // Every folder except the last component is opened relative to the folder held before it, so
    // the path is never resolved again from the root.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        platform::UniqueFd next(
            ::openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return classify_failure(folder.get(), parts[i], errno);
        folder = std::move(next);
    }
    const std::string& name = parts.back();
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return classify_failure(folder.get(), name, errno);
    if (S_ISLNK(st.st_mode)) return {RemoveOutcome::SymlinkOnTheWay};
    if (!S_ISREG(st.st_mode)) return {RemoveOutcome::NotRegularFile};
    // unlinkat never follows a link; should the entry be swapped for a folder meanwhile, it
    // fails (EISDIR) rather than remove the folder.
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) {
        // ENOENT here means the file vanished between fstatat and unlinkat.
        if (errno == ENOENT) return {RemoveOutcome::Absent};
        return {RemoveOutcome::Failed, errno};
    }
    return {RemoveOutcome::Removed};
}

}  // namespace cleaner
