#include "companions/vams/realtime/realtime_protection.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "companions/vams/daemon_log.h"
#include "engine/src/file_scan.h"
#include "engine/src/lookup.h"
#include "platform/blocked_notice.h"
#include "platform/escaped_text.h"
#include "platform/mount_selection.h"

namespace vams {
namespace {

using Clock = std::chrono::steady_clock;

std::string path_of_link(const std::string& link) {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0) return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// The name the file was opened by, for the name lookup and the log.
std::string path_of(int fd) {
    return path_of_link("/proc/self/fd/" + std::to_string(fd));
}

// The folder of the server's own program, with a trailing "/"; empty when it cannot be read.
std::string own_program_folder() {
    const std::string program = path_of_link("/proc/self/exe");
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

std::optional<FileVersion> regular_file_version(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileVersion::of(info);
}

// A written file is scanned after the fact, so its scan yields the processor to the user's work;
// an execution's scan has someone waiting and keeps the server's priority. Per thread (the
// kernel's nice value belongs to the thread, not the process).
int thread_nice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}
void set_thread_nice(int nice) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(nice, 19));
}
constexpr int kWrittenFileNiceAdded = 10;

// Each waiting event holds a descriptor; there must be room for them beside the connections.
void raise_open_file_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// An execution the kernel holds until it hears from us. It is answered exactly once: by its
// scan, by the deadline, or - at the latest - when the last holder lets it go.
class RealtimeProtection::WaitingExecution {
public:
    WaitingExecution(const FanotifyGroup& group, platform::UniqueFd file, pid_t pid, bool opening, FileVersion version,
                     Clock::time_point deadline)
        : group_(group), file_(std::move(file)), pid_(pid), opening_(opening), version_(version), deadline_(deadline) {}
    ~WaitingExecution() { answer(true); }
    WaitingExecution(const WaitingExecution&) = delete;
    WaitingExecution& operator=(const WaitingExecution&) = delete;

    // False when it was answered before.
    bool answer(bool allow) {
        if (answered_.exchange(true)) return false;
        group_.answer(file_.get(), allow);
        return true;
    }
    bool answered() const { return answered_; }

    int fd() const { return file_.get(); }
    pid_t pid() const { return pid_; }
    bool opening() const { return opening_; }
    const FileVersion& version() const { return version_; }
    Clock::time_point deadline() const { return deadline_; }

private:
    const FanotifyGroup& group_;
    const platform::UniqueFd file_;
    const pid_t pid_;
    const bool opening_;  // an open in a listed folder, not an execution
    const FileVersion version_;
    const Clock::time_point deadline_;
    std::atomic<bool> answered_{false};
};

RealtimeProtection::RealtimeProtection(SignatureStore& store, RealtimeSettings settings, FindingHook on_finding)
    : store_(store),
      settings_(std::move(settings)),
      on_finding_(std::move(on_finding)),
      own_pid_(::getpid()),
      cache_(settings_.cached_files) {}

RealtimeProtection::~RealtimeProtection() {
    stop();
}

std::vector<std::string> RealtimeProtection::mark_watched() {
    std::vector<std::string> wanted = settings_.watched;
    if (settings_.every_local_disk)
        for (auto& root : platform::my_computer_roots()) wanted.push_back(std::move(root));
    std::vector<std::string> marked;
    for (const auto& path : wanted) {
        struct stat info {};
        std::string mark_failure;
        if (::stat(path.c_str(), &info) != 0) {
            mark_failure = std::strerror(errno);
        } else if (marked_.contains({path, info.st_dev})) {
            continue;
        } else if (group_->mark(path, settings_.mark_kind, &mark_failure) ||
                   // A file system that refuses a file-system mark (a btrfs subvolume, an old
                   // kernel) may still take one on its mount.
                   (settings_.mark_kind == MarkKind::FileSystem &&
                    group_->mark(path, MarkKind::Mount, &mark_failure))) {
            marked_.insert({path, info.st_dev});
            marked.push_back(path);
            continue;
        }
        // Once per path: the mount table may change often, the reason seldom.
        if (said_unwatched_.insert(path).second)
            log_line(LogLevel::Warning, "real-time protection does not watch " +
                                            platform::escape_control_characters(path) + ": " + mark_failure);
    }
    return marked;
}

bool RealtimeProtection::start(std::string* why) {
    group_ = FanotifyGroup::open(why);
    if (!group_) return false;
    // Opened before the marks, so no mount made meanwhile goes unseen.
    mount_table_.reset(::open(platform::kMountInfoPath, O_RDONLY | O_CLOEXEC));
    if (!mount_table_)
        log_line(LogLevel::Warning, std::string("real-time protection will not see disks mounted later: ") +
                                        platform::kMountInfoPath + ": " + std::strerror(errno));
    watching_ = mark_watched();
    if (!settings_.open_folders.empty()) {
        open_marks_.emplace(*group_, settings_.open_folders);
        std::string open_failure;
        if (!open_marks_->start(scanning_opens_, &open_failure)) {
            log_line(LogLevel::Warning, "real-time protection does not scan opened files: " + open_failure);
            open_marks_.reset();
        }
    }
    own_folder_ = own_program_folder();
    if (watching_.empty() && scanning_opens_.empty()) {
        if (why != nullptr)
            *why = settings_.watched.empty() && settings_.every_local_disk ? "no local disk file system to watch"
                                                                           : "nothing watched";
        group_.reset();
        return false;
    }
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) {
        if (why != nullptr) *why = std::string("eventfd: ") + std::strerror(errno);
        group_.reset();
        return false;
    }
    raise_open_file_limit();
    for (unsigned i = 0; i < std::max(1u, settings_.workers); ++i) workers_.emplace_back([this] { work(); });
    reader_ = std::thread([this] { read_events(); });
    return true;
}

void RealtimeProtection::stop() {
    if (!group_ || stopping_.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wake_.get(), &one, sizeof one);
    reader_.join();
    {
        const std::lock_guard lock(mutex_);
        executions_.clear();  // each answers "allow" as it goes
        writes_.clear();
        queued_writes_.clear();
        work_ready_.notify_all();
    }
    deadlines_.clear();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    open_marks_.reset();
    group_.reset();  // the kernel lets whatever still waits go
}

void RealtimeProtection::databases_changed() {
    cache_.clear();
}

// The reader never gives up while the group is open: executions it does not read would wait for
// good. A failure costs at most a pause; only a layout it cannot read ends the whole server,
// since only closing the group lets those executions go.
void RealtimeProtection::read_events() {
    std::vector<FanotifyEvent> events;
    while (!stopping_) {
        // The mount table tells of a change with POLLPRI; -1 is not polled.
        struct pollfd waits[4] = {{group_->fd(), POLLIN, 0},
                                  {wake_.get(), POLLIN, 0},
                                  {mount_table_ ? mount_table_.get() : -1, POLLPRI, 0},
                                  {open_marks_ ? open_marks_->fd() : -1, POLLIN, 0}};
        if (::poll(waits, 4, static_cast<int>(until_next_deadline().count())) < 0 && errno != EINTR) {
            log_limited("realtime read", LogLevel::Error,
                        std::string("real-time protection: poll: ") + std::strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (stopping_) return;
        if ((waits[2].revents & (POLLPRI | POLLERR)) != 0) mark_mounted_later();
        if ((waits[3].revents & POLLIN) != 0) mark_folders_made();
        events.clear();
        int error_number = 0;
        const auto end = group_->read_events(events, error_number);
        if (end == FanotifyGroup::ReadEnd::Foreign) {
            log_line(LogLevel::Error,
                     "real-time protection: the kernel's events have a layout of another version; "
                     "stopping, so that no execution waits for an answer");
            ::kill(::getpid(), SIGTERM);
            return;
        }
        if (end == FanotifyGroup::ReadEnd::Failed) {
            log_limited("realtime read", LogLevel::Error,
                        std::string("real-time protection: reading events: ") + std::strerror(error_number));
            // Out of descriptors: a pause lets the scans under way give some back.
            if (error_number == EMFILE || error_number == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& event : events) {
            if (event.overflow)
                log_limited("realtime overflow", LogLevel::Warning,
                            "real-time protection: the kernel dropped events, written files went unscanned");
            else if (event.execution || event.opening)
                take_permission(event.file, event.pid, event.opening);
            else if (event.written)
                take_written(event.file, event.pid);
        }
        events.clear();  // closes descriptors of events not taken
        answer_overdue();
    }
}

void RealtimeProtection::mark_mounted_later() {
    try {
        for (const auto& path : mark_watched())
            log_line(LogLevel::Info, "real-time protection watches " + platform::escape_control_characters(path) +
                                         " too, mounted since");
    } catch (...) {
        log_limited("realtime error", LogLevel::Error,
                    "real-time protection: out of memory, a new mount is not watched");
    }
}

void RealtimeProtection::mark_folders_made() {
    try {
        open_marks_->take_changes();
    } catch (...) {
        log_limited("realtime error", LogLevel::Error,
                    "real-time protection: out of memory, a new folder is not watched");
    }
}

bool RealtimeProtection::in_scope(const std::string& path, bool opening) const {
    if (settings_.scope.everything()) return true;
    return opening ? !settings_.scope.leaves_out(path) : settings_.scope.covers(path);
}

bool RealtimeProtection::is_our_program(pid_t pid) const {
    if (own_folder_.empty()) return false;
    const std::string program = path_of_link("/proc/" + std::to_string(pid) + "/exe");
    return program.starts_with(own_folder_) && program.find('/', own_folder_.size()) == std::string::npos;
}

const char* RealtimeProtection::refusal(const char* content_detection, const std::string& path, pid_t pid,
                                        bool opening) const {
    const char* detection = content_detection != nullptr ? content_detection : name_detection(path);
    if (detection != nullptr && opening && is_our_program(pid)) return nullptr;
    return detection;
}

void RealtimeProtection::take_permission(platform::UniqueFd& file, pid_t pid, bool opening) {
    try {
        queue_permission(file, pid, opening);
    } catch (...) {
        // Out of memory: still held here, the execution must not wait for good.
        if (file) group_->answer(file.get(), true);
        log_limited("realtime error", LogLevel::Error,
                    opening ? "real-time protection: out of memory, open allowed"
                            : "real-time protection: out of memory, execution allowed");
    }
}

void RealtimeProtection::queue_permission(platform::UniqueFd& file, pid_t pid, bool opening) {
    // Our own process never waits on itself, and what is not a regular file has no content.
    const auto version = pid == own_pid_ ? std::nullopt : regular_file_version(file.get());
    const std::string path = version ? path_of(file.get()) : std::string();
    if (!version || !in_scope(path, opening)) {
        group_->answer(file.get(), true);
        return;
    }
    if (const auto known = cache_.find(*version)) {
        const char* detection = refusal(*known, path, pid, opening);
        const auto owner = detection != nullptr ? platform::process_owner(pid) : std::nullopt;
        group_->answer(file.get(), detection == nullptr);
        if (detection != nullptr)
            on_finding_({RealtimeFinding::Kind::Refused, opening, path, detection, pid, version->device, version->inode,
                         owner});
        return;
    }
    auto execution = std::make_shared<WaitingExecution>(*group_, std::move(file), pid, opening, *version,
                                                        Clock::now() + settings_.answer_within);
    {
        const std::lock_guard lock(mutex_);
        if (executions_.size() < kWaitingExecutions) {
            executions_.push_back(execution);
            deadlines_.push_back(std::move(execution));
            work_ready_.notify_one();
            return;
        }
    }
    execution->answer(true);
    log_limited("realtime flood", LogLevel::Warning,
                std::string("real-time protection: too many executions waiting, ") +
                    (opening ? "an open" : "an execution") +
                    " allowed unscanned: " + platform::escape_control_characters(path));
}

void RealtimeProtection::take_written(platform::UniqueFd& file, pid_t pid) {
    try {
        queue_written(file, pid);
    } catch (...) {
        log_limited("realtime error", LogLevel::Error,
                    "real-time protection: out of memory, a written file went unscanned");
    }
}

void RealtimeProtection::queue_written(platform::UniqueFd& file, pid_t pid) {
    if (pid == own_pid_) return;  // quarantine copies and the like: never our own writes
    const auto version = regular_file_version(file.get());
    if (!version || !in_scope(path_of(file.get()), false)) return;
    // Before anything else: until its scan ends, the old verdict must not let an execution by.
    cache_.forget(version->device, version->inode);
    const std::lock_guard lock(mutex_);
    // A scan still queued for this file reads whatever it holds by then.
    if (!queued_writes_.insert({version->device, version->inode}).second) return;
    if (writes_.size() >= kWaitingWrites) {
        queued_writes_.erase({version->device, version->inode});
        log_limited("realtime flood", LogLevel::Warning,
                    "real-time protection: too many written files waiting, not scanned: " +
                        platform::escape_control_characters(path_of(file.get())));
        return;
    }
    writes_.push_back({std::move(file), *version, pid});
    work_ready_.notify_one();
}

void RealtimeProtection::answer_overdue() {
    // Answered ones go first, wherever they stand: each holds a descriptor until let go.
    std::erase_if(deadlines_, [](const auto& execution) { return execution->answered(); });
    const auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.front()->deadline() <= now) {
        auto& first = deadlines_.front();
        if (first->answer(true))
            log_limited("realtime overdue", LogLevel::Warning,
                        "real-time protection: no verdict within " + std::to_string(settings_.answer_within.count()) +
                            (first->opening() ? " ms, open allowed: " : " ms, execution allowed: ") +
                            platform::escape_control_characters(path_of(first->fd())));
        deadlines_.pop_front();
    }
}

std::chrono::milliseconds RealtimeProtection::until_next_deadline() {
    if (deadlines_.empty()) return std::chrono::milliseconds(-1);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.front()->deadline() - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

void RealtimeProtection::work() {
    const int own_nice = thread_nice();
    for (;;) {
        std::shared_ptr<WaitingExecution> execution;
        std::optional<WrittenFile> written;
        {
            std::unique_lock lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !executions_.empty() || !writes_.empty(); });
            if (stopping_) return;
            // Executions first: someone waits for them.
            if (!executions_.empty()) {
                execution = std::move(executions_.front());
                executions_.pop_front();
            } else {
                written = std::move(writes_.front());
                writes_.pop_front();
                queued_writes_.erase({written->version.device, written->version.inode});
            }
        }
        try {
            if (execution) {
                scan_execution(*execution);
            } else {
                set_thread_nice(own_nice + kWrittenFileNiceAdded);
                scan_written(*written);
                set_thread_nice(own_nice);
            }
        } catch (...) {
            // Out of memory; an execution left unanswered is let go when it is dropped.
            set_thread_nice(own_nice);
            log_limited("realtime error", LogLevel::Error, "real-time protection: out of memory, a scan was dropped");
        }
    }
}

void RealtimeProtection::scan_execution(WaitingExecution& execution) {
    // Overdue before its turn came: the server is behind, and a scan now would only add to it.
    if (execution.answered()) return;
    const std::string path = path_of(execution.fd());
    // A scan that outlasts the deadline goes on to its end: the program has run by then, but the
    // verdict is cached and reported, so a program cannot pass for good by being large.
    const ContentVerdict content = scan_content(execution.fd(), path, execution.version(), stopping_);
    if (!content.read) return;
    const char* detection = refusal(content.detection, path, execution.pid(), execution.opening());
    // Read while the process still waits in its execve or open, so it is there and is still the one.
    const auto owner = detection != nullptr ? platform::process_owner(execution.pid()) : std::nullopt;
    const bool refused = execution.answer(detection == nullptr);
    if (detection == nullptr) return;
    on_finding_({refused ? RealtimeFinding::Kind::Refused : RealtimeFinding::Kind::AllowedBeforeVerdict,
                 execution.opening(), path, detection, execution.pid(), execution.version().device,
                 execution.version().inode, refused ? owner : std::nullopt});
}

void RealtimeProtection::scan_written(WrittenFile& written) {
    const std::string path = path_of(written.file.get());
    const ContentVerdict content = scan_content(written.file.get(), path, written.version, stopping_);
    if (!content.read) return;
    const char* detection = content.detection != nullptr ? content.detection : name_detection(path);
    if (detection != nullptr)
        on_finding_({RealtimeFinding::Kind::Written, false, path, detection, written.pid, written.version.device,
                     written.version.inode, std::nullopt});
}

RealtimeProtection::ContentVerdict RealtimeProtection::scan_content(int fd, const std::string& path,
                                                                    const FileVersion& version,
                                                                    const std::atomic<bool>& stop) {
    const std::uint64_t generation = cache_.generation();  // before the databases, see VerdictCache
    const auto databases = store_.current();
    // The kernel's descriptor, read from its start: no event of ours, and no path to race.
    const engine::FileScan scan =
        engine::scan_descriptor(fd, path, databases->signatures.get(), nullptr, {settings_.max_file_bytes, &stop});
    if (scan.content == engine::ContentRead::Stopped) return {};
    if (scan.content == engine::ContentRead::Whole) cache_.store(version, scan.detection, generation);
    return {true, scan.detection};
}

const char* RealtimeProtection::name_detection(const std::string& path) const {
    if (path.empty()) return nullptr;
    const auto databases = store_.current();
    try {
        return engine::find_detection(databases->names.get(), engine::file_name_key(path));
    } catch (...) {
        return nullptr;  // keeping the name failed (out of memory): no match
    }
}

}  // namespace vams
