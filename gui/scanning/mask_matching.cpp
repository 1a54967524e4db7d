/*
 * Turns a scan mode into a list of wildcard masks and tests file names against them.
 * masks_for_mode picks the masks, and extension_entry_mask turns custom list entries into masks.
 * name_selected tries each mask through mask_matches, which runs literal_match on the name and,
 * for a name without an extension, once more with a dot appended.
 */
#include "gui/scanning/mask_matching.h"

#include "platform/ascii_case.h"

namespace scanning {
namespace {

// Greedy with one back-up point: after a mismatch the latest "*" takes one byte more. That is
// enough for whole-name wildcards and stays linear in the product of both lengths.
bool literal_match(std::string_view name, std::string_view mask) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = m++;
            star_name = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || platform::ascii_upper(mask[m]) == platform::ascii_upper(name[n]))) {
            ++m;
            ++n;
        } else if (star != std::string_view::npos) {
            // Back up: the latest star takes one more name byte and matching resumes just after
            // it. For name "a.b.c" and mask "*.c", the "." first meets byte 1, then "c" fails
            // against "b", and the retries go on until the "." meets byte 3 and "c" matches byte
            // 4.
            m = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool has_extension(std::string_view name) {
    // The search starts at byte 1, so a leading dot as in ".profile" is no extension, and a
    // one-byte name never has one.
    return name.size() > 1 && name.find('.', 1) != std::string_view::npos;
}

}  // namespace

bool mask_matches(std::string_view name, std::string_view mask) {
    if (literal_match(name, mask)) return true;
    if (has_extension(name)) return false;
    // For example, "README" fails "*.*" as it stands and matches it as "README.".
    std::string dotted(name);
    dotted.push_back('.');
    return literal_match(dotted, mask);
}

std::string extension_entry_mask(std::string_view entry) {
    if (entry.empty()) return {};
    if (entry.find('*') == std::string_view::npos && entry.front() == '.') return "*" + std::string(entry);
    return std::string(entry);
}

std::vector<std::string> masks_for_mode(int mode, const std::vector<std::string>& extension_list) {
    std::vector<std::string> masks;
    if (mode == kPredefinedFiles) {
        masks.assign(kPredefinedMasks.begin(), kPredefinedMasks.end());
    } else if (mode == kCustom) {
        for (const auto& entry : extension_list)
            if (std::string mask = extension_entry_mask(entry); !mask.empty()) masks.push_back(std::move(mask));
    } else {
        masks.emplace_back("*.*");
    }
    return masks;
}

bool name_selected(std::string_view name, const std::vector<std::string>& masks) {
    if (masks.empty()) return true;
    for (const auto& mask : masks)
        if (mask_matches(name, mask)) return true;
    return false;
}

}  // namespace scanning
