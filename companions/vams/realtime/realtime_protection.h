// Real-time protection: a file about to be executed, or opened in a folder listed for that, is
// scanned first and refused when the engine names it; a file whose writing ended is scanned after
// the fact.
//
// It must never make the machine worse to use. An execution is answered within a fixed time,
// allowed (and logged) when its scan cannot finish by then, which goes on for the next one; the server's own process is
// let through at once; verdicts are kept per file version so a program started often is read once; events have workers
// and bounded queues of their own, so a flood neither starves scan requests nor holds executions (a full queue lets
// them go unscanned, logged); and when the server dies the kernel lets everything go.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "companions/vams/realtime/fanotify_group.h"
#include "companions/vams/realtime/open_folder_marks.h"
#include "companions/vams/realtime/realtime_scope.h"
#include "companions/vams/realtime/verdict_cache.h"
#include "companions/vams/signature_store.h"

namespace vams {

struct RealtimeSettings {
    // Each path's file system (or mount, see mark_kind) is watched, and marked again whenever the
    // mount table changes, so a file system mounted there later is watched too.
    std::vector<std::string> watched;
    // The local disks "My Computer" walks, read again whenever the mount table changes, are
    // watched besides.
    bool every_local_disk = false;
    MarkKind mark_kind = MarkKind::FileSystem;
    // Events of files outside are let through unscanned.
    RealtimeScope scope;
    // Folders whose files are scanned before they open, each with everything below it; the
    // exclusions apply, the scope's folders do not.
    std::vector<std::string> open_folders;
    std::chrono::milliseconds answer_within{1000};
    std::uint64_t max_file_bytes = std::uint64_t{1000} << 20;
    unsigned workers = 2;
    std::size_t cached_files = 16384;
};

// What the server tells about a detection: the log line, and what the tray notice needs.
struct RealtimeFinding {
    enum class Kind {
        Refused,               // the execution (or open) failed with EPERM
        AllowedBeforeVerdict,  // its scan outlasted the wait: it ran (or opened), later ones are refused
        Written,               // found after the file was written
    };
    Kind kind = Kind::Written;
    bool opening = false;  // an open in a folder listed for that, not an execution
    std::string path;
    std::string detection;
    pid_t pid = 0;     // who executed, opened or wrote it
    dev_t device = 0;  // the file scanned
    ino_t inode = 0;
    // Who started a refused program (real uid), read while its execution waited.
    std::optional<uid_t> uid;
};

class RealtimeProtection {
public:
    using FindingHook = std::function<void(const RealtimeFinding&)>;

    RealtimeProtection(SignatureStore& store, RealtimeSettings settings, FindingHook on_finding);
    ~RealtimeProtection();  // stop()
    RealtimeProtection(const RealtimeProtection&) = delete;
    RealtimeProtection& operator=(const RealtimeProtection&) = delete;

    // Opens the group, marks the watched paths and starts the threads. A path the kernel will
    // not mark is logged and left out; false with the reason when the kernel refuses the group
    // or every mark, and nothing is watched then.
    bool start(std::string* why);
    // The paths marked by start(), and the folders whose files are scanned when opened.
    const std::vector<std::string>& watching() const { return watching_; }
    const std::vector<std::string>& scanning_opens() const { return scanning_opens_; }
    // Answers every waiting execution with "allow" and joins the threads.
    void stop();
    // The databases were reloaded: forget every verdict.
    void databases_changed();

    static constexpr std::size_t kWaitingExecutions = 128;
    static constexpr std::size_t kWaitingWrites = 256;

private:
    class WaitingExecution;
    struct WrittenFile {
        platform::UniqueFd file;
        FileVersion version;
        pid_t pid = 0;
    };
    struct ContentVerdict {
        bool read = false;  // false: the scan was stopped, there is no verdict
        const char* detection = nullptr;
    };

    // Marks what is to be watched and not marked yet; the newly marked paths.
    std::vector<std::string> mark_watched();
    void mark_mounted_later();
    void mark_folders_made();
    void read_events();
    bool in_scope(const std::string& path, bool opening) const;
    // The product's own programs (those in the server's folder) open threats to scan, quarantine
    // and clean them.
    bool is_our_program(pid_t pid) const;
    // Why the execution or open is refused: what the content or the name was found to be, or
    // null to let it go.
    const char* refusal(const char* content_detection, const std::string& path, pid_t pid, bool opening) const;
    // Each takes the event's descriptor when it keeps the event; never throws.
    void take_permission(platform::UniqueFd& file, pid_t pid, bool opening);
    void take_written(platform::UniqueFd& file, pid_t pid);
    void queue_permission(platform::UniqueFd& file, pid_t pid, bool opening);
    void queue_written(platform::UniqueFd& file, pid_t pid);
    void answer_overdue();
    std::chrono::milliseconds until_next_deadline();
    void work();
    void scan_execution(WaitingExecution& execution);
    void scan_written(WrittenFile& written);
    ContentVerdict scan_content(int fd, const std::string& path, const FileVersion& version,
                                const std::atomic<bool>& stop);
    const char* name_detection(const std::string& path) const;

    SignatureStore& store_;
    const RealtimeSettings settings_;
    const FindingHook on_finding_;
    const pid_t own_pid_;
    VerdictCache cache_;
    std::optional<FanotifyGroup> group_;
    std::vector<std::string> watching_;
    std::vector<std::string> scanning_opens_;
    std::optional<OpenFolderMarks> open_marks_;
    std::string own_folder_;                          // of the server's program, with a trailing "/"
    std::set<std::pair<std::string, dev_t>> marked_;  // by path and the file system found there
    std::set<std::string> said_unwatched_;            // paths whose marking failed, logged
    platform::UniqueFd mount_table_;                  // readable when the mount table changed
    platform::UniqueFd wake_;                         // an eventfd that ends the reader's wait
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<std::shared_ptr<WaitingExecution>> executions_;  // not yet taken by a worker
    std::deque<WrittenFile> writes_;
    std::set<std::pair<dev_t, ino_t>> queued_writes_;
    // Every unanswered execution in arrival order, which is deadline order; the reader's.
    std::deque<std::shared_ptr<WaitingExecution>> deadlines_;

    std::thread reader_;
    std::vector<std::thread> workers_;
};

}  // namespace vams
