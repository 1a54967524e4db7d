// Reads what clean_infection reports: one item per place the remedy touched, joined by "; "
// ("removed PATH", "ended N processes running PATH", "not found PATH", "no process running PATH",
// "refused PATH: ...", "failed PATH: ...", "could not end process PID running PATH: ...").
#pragma once
#include <string>
#include <string_view>

namespace scanning {

struct CleanerVerdict {
    // The remedy ran: it removed a file or ended a process, and nothing it was meant to touch
    // was refused or failed.
    bool cured = false;
    // Why not, when not cured: the refused and failed items, or the whole report when the
    // remedy found nothing it was allowed to touch.
    std::string reason;
};

CleanerVerdict read_cleaner_report(std::string_view report);

}  // namespace scanning
