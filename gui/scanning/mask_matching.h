// Which file names a scan run selects: the masks of the scan mode and the wildcard rules they
// are matched by.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace scanning {

enum ScanMode { kAllFiles = 0, kPredefinedFiles = 1, kCustom = 2 };

inline constexpr std::array<std::string_view, 22> kPredefinedMasks = {
    "*.exe", "*.com", "*.bat", "*.vxd", "*.dll", "*.sys", "*.lnk", "*.pif",  "*.chm", "*.html", "*.pdf",
    "*.htm", "*.cpl", "*.scr", "*.jpg", "*.",    "*.js",  "*.doc", "*.docx", "*.xls", "*.xlsx", "*.xla"};

// The whole name against the whole mask: "*" any run of bytes (none too), "?" exactly one byte,
// anything else itself, ASCII letters without regard to case (file names are UTF-8; folding
// other bytes would make unrelated names meet, and the result never depends on the locale).
//
// A name without an extension (no dot, or only a leading one as in ".profile") is also tried
// as if it ended in a dot, as the masks were written for: "*." selects files without an
// extension (most programs on Linux) and "*.*" every file.
bool mask_matches(std::string_view name, std::string_view mask);

// The mask an extension-list entry stands for: an entry with "*" as it is; a dotted extension
// without "*" (".exe", ".ht?") as "*" followed by it; any other entry without "*" as a whole
// name ("autorun.inf"). Empty for an empty entry, which selects nothing.
std::string extension_entry_mask(std::string_view entry);

// The masks of a scan mode; the extension list is read for kCustom only. Empty entries are left
// out. A mode outside 0-2 (no selection in the group) is taken as "All Files".
std::vector<std::string> masks_for_mode(int mode, const std::vector<std::string>& extension_list);

// True when a mask selects the name; an empty list selects every name.
bool name_selected(std::string_view name, const std::vector<std::string>& masks);

}  // namespace scanning
