/*
 * Turns a cleaner's report of items joined by "; " into a verdict. Any item starting with a
 * failure prefix makes the verdict a failure whose text lists those items. Without one, success
 * needs at least one item starting with a done prefix; otherwise the failure text is the whole
 * report, or a fixed text when the report is empty.
 */
#include "gui/scanning/cleaner_report.h"

#include <algorithm>
#include <array>

namespace scanning {
namespace {

constexpr std::string_view kSeparator = "; ";
constexpr std::array<std::string_view, 2> kDone = {"removed ", "ended "};
constexpr std::array<std::string_view, 3> kFailed = {"refused ", "failed ", "could not end process "};

template <std::size_t N>
bool starts_with_any(std::string_view item, const std::array<std::string_view, N>& prefixes) {
    for (const std::string_view prefix : prefixes)
        if (item.starts_with(prefix)) return true;
    return false;
}

}  // namespace

CleanerVerdict read_cleaner_report(std::string_view report) {
    bool did_something = false;
    std::string failures;
    // With <= an empty report still yields one empty item, and once an item ends at the end of the
    // report start moves past its size, which ends the loop; "removed a; failed b" yields "removed
    // a" and then "failed b".
    for (std::size_t start = 0; start <= report.size();) {
        const std::size_t end = std::min(report.find(kSeparator, start), report.size());
        const std::string_view item = report.substr(start, end - start);
        if (starts_with_any(item, kDone)) did_something = true;
        if (starts_with_any(item, kFailed)) {
            if (!failures.empty()) failures += kSeparator;
            failures += item;
        }
        start = end + kSeparator.size();
    }
    // Failures win even when other items report work done.
    if (!failures.empty()) return {false, failures};
    if (!did_something)
        return {false, report.empty() ? std::string("the cleaner reported nothing") : std::string(report)};
    return {true, {}};
}

}  // namespace scanning
