/*
 * Splits a full path at its last slash into folder and file name, refusing what cannot name a file
 * or fit on one index line.
 */
#include "companions/quarantine/src/former_path.h"

#include "companions/quarantine/src/refusal.h"

namespace quarantine {

FormerPath split_full_path(const std::string& path) {
    if (path.empty() || path[0] != '/') throw Refusal("\"" + path + "\" is not a full path");
    if (path.find_first_of("\r\n") != std::string::npos)
        throw Refusal("a path holding a line break cannot be recorded in the index");
    const auto slash = path.rfind('/');
    // The last slash belongs to neither part: "/a/b" gives "/a" and "b", "/b" gives "/" and "b",
    // and "/a/" gives an empty name, which is refused below.
    FormerPath split{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
    if (split.name.empty() || split.name == "." || split.name == "..") throw Refusal(path + " does not name a file");
    return split;
}

}  // namespace quarantine
