#include "gui/scanlink/version_list_file.h"

#include "platform/text_file.h"

namespace scanlink {

std::vector<std::string> read_version_list(const std::string& path) {
    // The file holds two short lines; anything this large is no version list.
    constexpr std::size_t kMaxVersionListBytes = 64 * 1024;
    return platform::split_text_lines(platform::read_small_text_file(path, kMaxVersionListBytes));
}

}  // namespace scanlink
