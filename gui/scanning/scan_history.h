// The scan history: one record per scan, appended to "scan-history.jsonl" in the data root (JSON
// Lines, docs/formats.md). Free of Qt, for vamscan and the windowed program alike.
//
// Appends are safe against crashes and against other programs appending at the same time: one
// write per record on a descriptor opened with O_APPEND, under an exclusive flock of the file,
// synced before the lock is let go. A record cut short by a crash is skipped on reading, and the
// next append starts on a line of its own. At kHistoryRotateBytes the file becomes NAME.1
// (replacing the one before) and a new file is started, so the history keeps between one and two
// of those sizes.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scanning {

inline constexpr const char* kScanHistoryFileName = "scan-history.jsonl";
inline constexpr std::size_t kHistoryRotateBytes = std::size_t{1} << 20;
// The program name of the records of scans "vamscan --scheduled" ran.
inline constexpr const char* kScheduledScanProgram = "vamscan (scheduled)";

struct HistoryDetection {
    std::string name;
    std::string path;
    std::string action;  // what was done, as the program that scanned says it ("Removed", "None" ...)
    bool operator==(const HistoryDetection&) const = default;
};

struct ScanRecord {
    std::chrono::system_clock::time_point start, end;  // whole seconds are kept
    std::string program;                               // "vamscan", "vamgui", kScheduledScanProgram
    std::vector<std::string> targets;                  // what the scan was asked to scan
    std::int64_t files = 0;                            // files scanned
    std::int64_t errors = 0;
    std::vector<HistoryDetection> detections;
    bool operator==(const ScanRecord&) const = default;
};

// The record as one line of JSON, "\n" included. Times are UTC, "2026-12-13T00:20:05Z".
std::string history_line(const ScanRecord& record);
// A line read back; nothing for a torn or foreign line.
std::optional<ScanRecord> parse_history_line(std::string_view line);

// Appends the record to the file at path (created 0640 whatever the umask: its owner writes it,
// the folder's group reads it), rotating first when the file has reached rotate_at bytes.
// Returns 0, or the errno of the step that failed.
int append_scan_record(const std::string& path, const ScanRecord& record, std::size_t rotate_at = kHistoryRotateBytes);

// The history this account's scans go to and its lists show: the data root's when this account
// may append to it (root on an installed product; anyone in a staged folder of their own), else
// the account's own in STATE/varnolex, STATE being $XDG_STATE_HOME or ~/.local/state, whose
// folders are made (0700) here. The installed data root's history holds root's scans, with
// paths of every account's files, so only root writes it and only the product's group reads it.
std::string own_history_file(const std::string& data_root);
// The same with the state folder given; an empty one leaves the data root's.
std::string own_history_file(const std::string& data_root, const std::string& state_folder);

// The records of path + ".1" and then of path, oldest first; lines that do not read back (torn
// by a crash, or written by hand) are skipped. Missing files are empty. Throws
// std::runtime_error "Cannot open file "PATH". REASON" for a file that exists but cannot be read.
std::vector<ScanRecord> read_scan_history(const std::string& path);

}  // namespace scanning
