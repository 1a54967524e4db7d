/*
 * Writes and reads the scan history as JSON Lines. history_line and parse_history_line turn a
 * ScanRecord into one line and back. append_scan_record adds a line under an exclusive flock and
 * renames the file to NAME.1 once it reaches the limit, and read_scan_history reads NAME.1 and
 * then NAME. own_history_file picks between the data root's file and one of the account's own
 * under the state folder, making the folders it needs. Times cross the file as UTC text of whole
 * seconds.
 */
#include "gui/scanning/scan_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "platform/app_paths.h"
#include "platform/json_text.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace scanning {
namespace {

// Far above a rotated file; a history grown past it by hand is not read into memory.
constexpr std::size_t kMostHistoryBytes = std::size_t{64} << 20;
// Each retry means another program rotated the file in between; more than a few means a loop.
constexpr int kMostAppendAttempts = 16;

// Writes the fixed 20-character UTC form that read_utc_text demands back; the 32-byte buffer
// leaves room.
std::string utc_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::chrono::system_clock::time_point> read_utc_text(const std::string& text) {
    std::tm parts{};
    int consumed = 0;
    // Only text of exactly 20 characters, all read by the pattern (%n counts them), is taken, so
    // trailing text or a missing field rejects the line.
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != 20)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0; timegm reads the fields as UTC, where
    // mktime would apply the local zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(::timegm(&parts));
}

// Null when the member is missing or not a string, so the caller rejects a line by checking one
// pointer.
const std::string* text_member(const platform::JsonValue& object, std::string_view name) {
    const platform::JsonValue* value = object.member(name);
    return value != nullptr && value->kind() == platform::JsonValue::Kind::String ? &value->text() : nullptr;
}

std::optional<std::int64_t> count_member(const platform::JsonValue& object, std::string_view name) {
    const platform::JsonValue* value = object.member(name);
    if (value == nullptr) return std::nullopt;
    const auto count = value->integer();
    // A negative count is refused like a missing one.
    return count && *count >= 0 ? count : std::nullopt;
}

const std::vector<platform::JsonValue>* array_member(const platform::JsonValue& object, std::string_view name) {
    const platform::JsonValue* value = object.member(name);
    return value != nullptr && value->kind() == platform::JsonValue::Kind::Array ? &value->items() : nullptr;
}

// Appends the records of the file's complete lines; a missing file has none.
void read_records(const std::string& path, std::vector<ScanRecord>& records) {
    platform::FileRead read = platform::read_regular_file(path, kMostHistoryBytes);
    // Only a file missing at open counts as empty; any other failure throws.
    if (read.failure == platform::FileRead::Failure::Open && read.error == ENOENT) return;
    if (read.failure != platform::FileRead::Failure::None)
        throw std::runtime_error("Cannot open file \"" + path + "\". " + read.reason());
    std::string_view text = read.text;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break;  // torn by a crash before its line end
        // A line that does not parse is skipped, so one bad line does not cost the rest.
        if (auto record = parse_history_line(text.substr(0, end))) records.push_back(std::move(*record));
        text.remove_prefix(end + 1);
    }
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A bare name lives in the current folder; a file right under the root gets "/" rather than an
    // empty folder.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr mode_t kHistoryMode = 0640;

// A history just started (still empty and ours) gets its mode whatever the umask: a umask of
// 077 would shut out the group that reads it, one of 0 would let every account read it.
void settle_new_file_mode(int file, const struct stat& held) {
    // Only a zero-length file owned by the effective user is changed, so an existing history or
    // another account's file keeps its mode.
    if (held.st_size == 0 && held.st_uid == ::geteuid() && (held.st_mode & 07777) != kHistoryMode)
        ::fchmod(file, kHistoryMode);
}

bool may_append(const std::string& path) {
    // AT_EACCESS checks with the effective ids, as the later open uses; an existing file answers
    // by its own write permission.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
    // A missing file can still be made when its folder is writable and searchable; any other error
    // means no.
    if (errno != ENOENT) return false;
    return ::faccessat(AT_FDCWD, folder_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Made when missing; an existing folder keeps its mode, and a failure shows in the append.
void make_folder(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
}

std::string state_folder() {
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules allow only absolute
    // paths. Without a home folder the result is empty, and own_history_file then keeps the data
    // root's file.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') return state;
    const std::string home = platform::home_folder();
    return home.empty() ? std::string() : home + "/.local/state";
}

}  // namespace

std::string history_line(const ScanRecord& record) {
    using platform::json_quoted;
    // Members are written in a fixed order, but parse_history_line looks them up by name, so
    // reading does not depend on that order.
    std::string line = "{\"start\":" + json_quoted(utc_text(record.start)) +
                       ",\"end\":" + json_quoted(utc_text(record.end)) + ",\"program\":" + json_quoted(record.program) +
                       ",\"targets\":[";
    // The comma goes before every target but the first.
    for (std::size_t i = 0; i < record.targets.size(); ++i) line += (i ? "," : "") + json_quoted(record.targets[i]);
    line += "],\"files\":" + std::to_string(record.files) + ",\"errors\":" + std::to_string(record.errors) +
            ",\"detections\":[";
    for (std::size_t i = 0; i < record.detections.size(); ++i) {
        const HistoryDetection& detection = record.detections[i];
        line += (i ? ",{\"name\":" : "{\"name\":") + json_quoted(detection.name) +
                ",\"path\":" + json_quoted(detection.path) + ",\"action\":" + json_quoted(detection.action) + "}";
    }
    // The closing newline is what marks the record as complete to read_records.
    return line + "]}\n";
}

std::optional<ScanRecord> parse_history_line(std::string_view line) {
    const auto value = platform::parse_json(line);
    if (!value || value->kind() != platform::JsonValue::Kind::Object) return std::nullopt;
    const std::string* start = text_member(*value, "start");
    const std::string* end = text_member(*value, "end");
    const std::string* program = text_member(*value, "program");
    const auto* targets = array_member(*value, "targets");
    const auto files = count_member(*value, "files");
    const auto errors = count_member(*value, "errors");
    const auto* detections = array_member(*value, "detections");
    // All seven members are required with their kinds; any other members are ignored.
    if (!start || !end || !program || !targets || !files || !errors || !detections) return std::nullopt;
    ScanRecord record;
    const auto start_time = read_utc_text(*start), end_time = read_utc_text(*end);
    if (!start_time || !end_time) return std::nullopt;
    record.start = *start_time;
    record.end = *end_time;
    record.program = *program;
    record.files = *files;
    record.errors = *errors;
    for (const auto& target : *targets) {
        // One target or detection of the wrong kind rejects the whole line rather than keeping
        // part of it.
        if (target.kind() != platform::JsonValue::Kind::String) return std::nullopt;
        record.targets.push_back(target.text());
    }
    for (const auto& detection : *detections) {
        const std::string* name = text_member(detection, "name");
        const std::string* path = text_member(detection, "path");
        const std::string* action = text_member(detection, "action");
        if (!name || !path || !action) return std::nullopt;
        record.detections.push_back({*name, *path, *action});
    }
    return record;
}

int append_scan_record(const std::string& path, const ScanRecord& record, std::size_t rotate_at) {
    const std::string line = history_line(record);
    // Each pass opens the path anew. A pass that finds the file replaced, or that rotates it, goes
    // round again, up to kMostAppendAttempts times before EAGAIN.
    for (int attempt = 0; attempt < kMostAppendAttempts; ++attempt) {
        platform::UniqueFd file(
            ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kHistoryMode));
        if (!file) return errno;
        // The wait is retried only when a signal interrupted it; the lock goes when file is closed
        // at the end of the pass.
        while (::flock(file.get(), LOCK_EX) != 0)
            if (errno != EINTR) return errno;
        // Another program may have rotated the file between our open and our lock: the lock is
        // then on the old file, and the record belongs in the new one.
        struct stat held {
        }, named{};
        if (::fstat(file.get(), &held) != 0) return errno;
        // Inode and device show whether the name still refers to the locked file; if the name is
        // gone or refers to another file, this pass's lock guards nothing.
        if (::stat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) continue;
        const auto size = static_cast<std::size_t>(held.st_size);
        // With rotate_at at 1 MiB, a file of exactly 1048576 bytes is renamed to NAME.1, replacing
        // any older one, and the next pass creates a fresh file. An empty file is never rotated,
        // so a rotate_at of 0 does not loop.
        if (size > 0 && size >= rotate_at) {
            // Renaming under the lock means another appender waiting on the old file fails the
            // inode check once it gets the lock, and reopens the new name.
            if (::rename(path.c_str(), (path + ".1").c_str()) != 0) return errno;
            continue;
        }
        settle_new_file_mode(file.get(), held);
        // After a crash cut the last record short, ours starts a line of its own.
        char last = '\n';
        // pread reads the last byte without using the append offset. A file ending in "}" with no
        // newline gets "\n" before the new line, so the torn record stays alone on its line.
        const bool torn = size > 0 && ::pread(file.get(), &last, 1, held.st_size - 1) == 1 && last != '\n';
        // The record and any separating newline go out together while the lock is still held.
        if (!platform::write_all(file.get(), torn ? "\n" + line : line)) return errno;
        // The sync comes before the close that drops the lock, so the line reaches storage before
        // another appender can take the lock.
        if (::fdatasync(file.get()) != 0) return errno;
        return 0;
    }
    return EAGAIN;
}

std::string own_history_file(const std::string& data_root, const std::string& state_folder) {
    const std::string shared = data_root + "/" + kScanHistoryFileName;
    // An empty state folder, or a shared file this account may append to or create, keeps the data
    // root's file.
    if (state_folder.empty() || may_append(shared)) return shared;
    const std::string folder = state_folder + "/varnolex";
    // mkdir makes one level only, so each parent is made in turn; a failure here is left for the
    // append to report.
    make_folder(folder_of(state_folder));  // ~/.local, when the state folder is the default
    make_folder(state_folder);
    make_folder(folder);
    return folder + "/" + kScanHistoryFileName;
}

std::string own_history_file(const std::string& data_root) {
    return own_history_file(data_root, state_folder());
}

std::vector<ScanRecord> read_scan_history(const std::string& path) {
    std::vector<ScanRecord> records;
    // Reading the rotated file first keeps the records oldest first, each file's records in line
    // order.
    read_records(path + ".1", records);
    read_records(path, records);
    return records;
}

}  // namespace scanning
