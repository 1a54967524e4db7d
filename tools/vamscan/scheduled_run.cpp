/*
 * Decides whether vamscan --scheduled scans now, and if it does, turns the schedule into options.
 * The settings are read only through read_trusted_file: a refused or unreadable file fails the
 * run, while no schedule, or a slot not yet due, skips it. The stamp of the last run is read with
 * a size bound, and any read failure or unparsable stamp counts as no last run. The stamp is
 * replaced before options are touched, so a failed write leaves the options as they were.
 */
#include "tools/vamscan/scheduled_run.h"

#include <chrono>
#include <iostream>
#include <system_error>

#include "gui/settings/ini_file.h"
#include "gui/settings/scan_schedule.h"
#include "gui/settings/schedule_slot.h"
#include "platform/escaped_text.h"
#include "platform/protection_settings.h"
#include "platform/text_file.h"
#include "platform/trusted_file.h"

namespace vamscan {
namespace {

constexpr std::size_t kStampMostBytes = 256;

}  // namespace

ScheduledStart prepare_scheduled_run(const std::string& data_root, Options& options, gid_t administrators) {
    using platform::escape_control_characters;
    const std::string settings_path = data_root + "/vam.ini";
    const auto read = platform::read_trusted_file(data_root, platform::kSettingsFileName,
                                                  platform::kMostSettingsFileBytes, administrators);
    if (read.outcome == platform::TrustedRead::Outcome::Refused) {
        std::cerr << "vamscan: no scheduled scan: " << escape_control_characters(read.reason) << "\n";
        return ScheduledStart::Failed;
    }
    if (read.outcome == platform::TrustedRead::Outcome::Unreadable) {
        std::cerr << "vamscan: " << escape_control_characters(read.reason) << "\n";
        return ScheduledStart::Failed;
    }
    const auto schedule = settings::read_scan_schedule(settings::IniFile::parse(read.text));
    if (!schedule) {
        std::cout << "No scheduled scan is set in " << escape_control_characters(settings_path) << "\n";
        return ScheduledStart::Skip;
    }
    const std::string stamp_path = data_root + "/" + settings::kScheduledScanStampName;
    const auto stamp = platform::read_regular_file(stamp_path, kStampMostBytes);
    // A missing or unreadable stamp gives nullopt, and scheduled_scan_due then decides as if no
    // run had happened.
    const auto last_run =
        stamp.failure == platform::FileRead::Failure::None ? settings::parse_stamp(stamp.text) : std::nullopt;
    const auto now = settings::local_minute(std::chrono::system_clock::now());
    if (!settings::scheduled_scan_due(*schedule, now, last_run)) {
        std::cout << "No scheduled scan is due\n";
        return ScheduledStart::Skip;
    }
    if (const int error = platform::replace_file(stamp_path, settings::stamp_text(now) + "\n"); error != 0) {
        std::cerr << "vamscan: the scheduled scan did not start: cannot write " << escape_control_characters(stamp_path)
                  << ": " << std::generic_category().message(error) << "\n";
        return ScheduledStart::Failed;
    }
    // The schedule's folders replace any paths given on the command line, and they are always
    // walked recursively.
    options.paths = schedule->folders;
    options.recursive = true;
    // Only Quarantine maps to an action. Any other schedule action scans without acting on what it
    // finds.
    options.action = schedule->action == settings::ScheduleAction::Quarantine ? Action::Quarantine : Action::None;
    return ScheduledStart::Scan;
}

}  // namespace vamscan
