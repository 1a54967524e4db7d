// What the server accepts as a change of the settings it obeys: the keys of vam.ini a root
// process acts on, each with its own rule, and the entries of the exclusion list. Whatever else
// a request asks is refused whole, so an administrator can change only what the product knows
// how to read, never a key or text that steers another program.
#pragma once
#include <string>
#include <string_view>

namespace vams {

// Why value cannot be key's (matched without regard to case); empty when it can.
//   RealtimeProtection, RealtimeQuarantine: 0 or 1.
//   RealtimeFolders, RealtimeOpenFolders, ScheduleFolders: a folder list as the scheduled scan
//     writes it (";"-separated, "%HH"-escaped), each folder an absolute path of at most 4,095
//     bytes without a control character; empty: none.
//   ScheduleDays: day names separated by ",", each of Mon ... Sun (any case); empty: none.
//   ScheduleTime: HH:MM from 00:00 to 23:59; ScheduleAction: Report or Quarantine.
//   UpdateServer: http:// or https://, a host, then printable ASCII without blanks; empty: the
//     built-in address.
std::string invalid_setting(std::string_view key, std::string_view value);

// Why entry cannot be a line of the exclusion list; empty when it can: a path starting with "/"
// or a name pattern without "/", without control characters or blanks at either end, at most
// 4,095 bytes, and not a comment.
std::string invalid_exclusion_entry(std::string_view entry);

}  // namespace vams
