// The extension list of the "Custom" scan mode and its file "exten.vds" in the data root.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace scanning {

inline constexpr const char* kExtensionListFileName = "exten.vds";

// The list before "exten.vds" has been read in a program run.
inline constexpr std::array<std::string_view, 62> kDefaultExtensions = {
    ".exe", ".com", ".bat", ".dll", ".vxd", ".ocx", ".386", ".3gr", ".add", ".asp", ".chm", ".cmd", ".cpl",
    ".dbx", ".dmd", ".doc", ".dot", ".drv", ".eml", ".flt", ".fon", ".fot", ".hlp", ".ht?", ".hta", ".html",
    ".i13", ".ifs", ".ini", ".js",  ".jse", ".lnk", ".mod", ".mpd", ".mpp", ".mpt", ".mso", ".nws", ".ov?",
    ".pdf", ".pdr", ".pif", ".pl",  ".pot", ".pps", ".ppt", ".prc", ".rtf", ".scr", ".sh",  ".shb", ".shs",
    ".src", ".swf", ".sys", ".vbs", ".vs?", ".wbk", ".wsf", ".xml", ".xl?", ".zip"};

std::vector<std::string> default_extension_list();

// The entries of the file: lines ending at CR LF, CR or LF, the last without one too, an empty
// line an empty entry, everything from the first NUL byte on ignored. Throws std::runtime_error
// "Cannot open file "PATH". REASON" when the file is missing, unreadable, not a regular file
// (a FIFO would block the editor) or over 1 MiB (no list of extensions is that long).
std::vector<std::string> load_extension_list(const std::string& path);

// Writes every entry followed by CR LF, whole or not at all: into a temporary file beside it,
// synced, then renamed over it, so a crash leaves the old list or the new one, never half of
// either. An existing file keeps its permission bits; a new one gets 0666 less the umask.
// Throws std::runtime_error "Cannot create file "PATH". REASON" on failure; the file is then as
// it was. An entry holding CR or LF would come back as two entries, and one holding NUL would
// end the list, so both are refused the same way.
void save_extension_list(const std::string& path, const std::vector<std::string>& entries);

}  // namespace scanning
