// The data files a fresh application folder ships: "vam.ini" with the values of the settings
// page's "Default" (scan the predefined masks, ask before acting) and "exten.vds" with the
// default extension list, so "Custom" has a file to read on first use. A file already there is
// the user's and is never replaced.
#pragma once
#include <functional>
#include <string>

namespace settings {

enum class Placed { kWritten, kKept };

// `write` fills a temporary file beside path, which is then renamed to path unless a directory
// entry of that name exists (kKept; the temporary file is removed). Throws std::runtime_error
// naming the path when the file cannot be written.
Placed place_once(const std::string& path, const std::function<void(const std::string& temporary)>& write);

struct ShippedFiles {
    Placed settings = Placed::kKept;
    Placed extension_list = Placed::kKept;
};

ShippedFiles place_shipped_files(const std::string& folder);

}  // namespace settings
