// Carrying out one remedy for the calling user.
#pragma once
#include <string>
#include <vector>

#include "companions/cleaner/src/remedy_book.h"

namespace cleaner {

struct CleanContext {
    // The caller's home with symbolic links resolved (its own location is the user's choice,
    // not a threat's); empty when it cannot be found, and then "~" steps are refused.
    std::string home;
    // Folders whose entries an autostart step removes: ~/.config/autostart, and for root also
    // the machine-wide /etc/xdg/autostart.
    std::vector<std::string> autostart_folders;
};

// The context of this process: $HOME when it is a full path, else the account's home; root
// (effective uid 0) also cleans the machine-wide autostart folder.
CleanContext caller_context();

// `target` with a leading "~" replaced by `home`; empty when that cannot be done.
std::string expand_listed_path(const std::string& target, const std::string& home);

// Ends the listed processes first (so they cannot drop their files again), then removes the
// listed files and autostart entries in their order. One report item per place touched, such as
// "removed /home/u/.config/autostart/x.desktop" or "refused /home/u/x: a symbolic link on the
// way".
std::vector<std::string> carry_out(const Remedy& remedy, const CleanContext& context);

}  // namespace cleaner
