// What real-time protection costs the machine, measured against the same work unwatched in one
// run. The server (the vams built beside this) watches a bind mount of a scratch folder; the
// same files reached through the folder itself raise no event, so each figure compares one file
// watched and unwatched, interleaved, on the same disk and page cache. Needs root.
//
//   bench_realtime [RUNS]        (RUNS default 400: executions of the cached program)
//   bench_realtime --whole-disk  (the server watches every local disk, as installed: the whole
//                                 machine is under protection while it runs)
//
// Lines, times in milliseconds:
//   cached_exec on_p50= on_p99= off_p50= off_p99= added_p50=        a clean program run again
//   uncached_exec_10mib on_p50= on_p99= off_p50= off_p99= added_p50=  a new 10 MiB program each run
//   read_usr files= on_ms= off_ms= ratio=             every file under /usr read (at most 20,000)
//   write_and_exec files= on_ms= off_ms= ratio=       a 16 KiB file written, then a program run
//   open_scanned files= first_on_ms= first_off_ms= again_on_ms= again_off_ms= first_ratio= again_ratio=
//                                                     2,000 files of 16 KiB opened and read in a
//                                                     folder whose files are scanned when opened
//                                                     (first: unscanned yet; again: verdicts
//                                                     cached) against a folder that is not
//   detection_after_write samples= p50= p99= max=     close() of a threat to the server's log line
//   whole_disk_cat_each files= on_ms= off_ms= ratio=  (--whole-disk) cat run once for each of
//                                                     1,000 files under /usr/share
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/db_writer.h"
#include "engine/src/md5.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double quantile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::ranges::sort(samples);
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path);
    ::fchmod(fd, mode);
    ::close(fd);
}

// Runs a program to its end, its output dropped; false when it did not run and exit 0.
bool run(const std::string& path, const char* argument = nullptr) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(path.c_str(), path.c_str(), argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double timed_run(const std::string& path) {
    const auto start = Clock::now();
    if (!run(path)) throw std::runtime_error("cannot run " + path);
    return ms_since(start);
}

// A scratch folder and a bind mount of it: the mount is watched, the folder is not.
class WatchedFolder {
public:
    WatchedFolder(const std::string& source) : source_(source), mount_point_(make_folder()) {
        if (::mount(source_.c_str(), mount_point_.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error("bind mount of " + source_ + " (root needed)");
    }
    ~WatchedFolder() {
        ::umount2(mount_point_.c_str(), MNT_DETACH);
        ::rmdir(mount_point_.c_str());
    }
    WatchedFolder(const WatchedFolder&) = delete;
    WatchedFolder& operator=(const WatchedFolder&) = delete;
    std::string watched(const std::string& name) const { return mount_point_ + "/" + name; }
    std::string unwatched(const std::string& name) const { return source_ + "/" + name; }
    const std::string& mount_point() const { return mount_point_; }

    static std::string make_folder() {
        std::string pattern = "/var/tmp/bench-realtime-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        return pattern;
    }

private:
    std::string source_, mount_point_;
};

// A scratch folder under /var/tmp, removed with all it holds.
class ScratchFolder {
public:
    ScratchFolder() : path_(WatchedFolder::make_folder()) {}
    ~ScratchFolder() { fs::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class Server {
public:
    // settings: the vam.ini of its data folder, which is `folder`.
    Server(const std::string& folder, const std::vector<std::string>& watched, const std::string& settings = "")
        : log_(folder + "/vams.log") {
        write_file(folder + "/vam.ini", settings);
        engine::write_database_file(folder + "/signatures.vdb",
                                    {"Bench.Threat=" + engine::content_key(engine::md5("bench threat"))});
        engine::write_database_file(folder + "/names.vdb", {"Bench.Name=never-such-name"});
        std::vector<std::string> args{
            VAMS_PATH,   "--foreground",        "--instance", "bench-realtime-" + std::to_string(::getpid()),
            "--pidfile", folder + "/vams.pid",  "--sigs",     folder + "/signatures.vdb",
            "--names",   folder + "/names.vdb", "--realtime", "--data",
            folder};
        for (const auto& path : watched) args.insert(args.end(), {"--realtime-path", path});
        pid_ = ::fork();
        if (pid_ == 0) {
            const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 2);
            std::vector<char*> argv;
            argv.reserve(args.size() + 1);
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (!wait_for_log("real-time protection on", std::chrono::seconds(10)))
            throw std::runtime_error("the server did not start: " + read_all(log_));
    }
    ~Server() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool wait_for_log(const std::string& part, Clock::duration patience) const {
        const auto deadline = Clock::now() + patience;
        do {
            if (read_all(log_).find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (Clock::now() < deadline);
        return false;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

struct Pair {
    std::vector<double> on, off;
};

void print_latency(const char* name, const Pair& pair) {
    std::printf("%s on_p50=%.3f on_p99=%.3f off_p50=%.3f off_p99=%.3f added_p50=%.3f\n", name, quantile(pair.on, 0.5),
                quantile(pair.on, 0.99), quantile(pair.off, 0.5), quantile(pair.off, 0.99),
                quantile(pair.on, 0.5) - quantile(pair.off, 0.5));
    std::fflush(stdout);
}

std::vector<std::string> files_under(const std::string& root, std::size_t at_most) {
    std::vector<std::string> files;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator() && files.size() < at_most; it.increment(ignored))
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) files.push_back(it->path().string());
    return files;
}

double read_files(const std::vector<std::string>& files, const std::string& from, const std::string& to) {
    std::vector<char> buffer(128 * 1024);
    const auto start = Clock::now();
    for (const auto& file : files) {
        const std::string path = to + file.substr(from.size());
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
    return ms_since(start);
}

int bench(unsigned runs) {
    const ScratchFolder scratch;
    const std::string& work = scratch.path();
    const std::string source = work + "/files";
    fs::create_directory(source);
    const WatchedFolder folder(source);
    const WatchedFolder usr("/usr");
    const std::string opened = work + "/opened";
    const std::string plain = work + "/plain";
    fs::create_directory(opened);
    fs::create_directory(plain);
    const Server server(work, {folder.mount_point(), usr.mount_point()},
                        "[Settings]\nRealtimeOpenFolders=" + opened + "\n");
    const std::string program = read_all("/bin/true");

    write_file(folder.unwatched("clean"), program + "clean", 0755);
    Pair cached;
    timed_run(folder.watched("clean"));  // unmeasured: fills the cache and the page cache
    timed_run(folder.unwatched("clean"));
    for (unsigned i = 0; i < runs; ++i) {
        cached.on.push_back(timed_run(folder.watched("clean")));
        cached.off.push_back(timed_run(folder.unwatched("clean")));
    }
    print_latency("cached_exec", cached);

    Pair uncached;
    const std::string padding(10u << 20, 'x');
    for (unsigned i = 0; i < std::max(10u, runs / 20); ++i) {
        for (const bool watched : {true, false}) {
            const std::string name = "big" + std::to_string(i) + (watched ? "on" : "off");
            std::string bytes = program;
            bytes.append(name).append(padding);
            write_file(folder.unwatched(name), bytes, 0755);  // unwatched: no scan on writing
            (watched ? uncached.on : uncached.off)
                .push_back(timed_run(watched ? folder.watched(name) : folder.unwatched(name)));
            fs::remove(folder.unwatched(name));
        }
    }
    print_latency("uncached_exec_10mib", uncached);

    const auto usr_files = files_under("/usr", 20000);
    read_files(usr_files, "/usr", "/usr");  // unmeasured: the page cache
    double usr_on = 0, usr_off = 0;
    for (int round = 0; round < 4; ++round) {  // each side first in turn
        if (round % 2 == 0) usr_on += read_files(usr_files, "/usr", usr.mount_point());
        usr_off += read_files(usr_files, "/usr", "/usr");
        if (round % 2 == 1) usr_on += read_files(usr_files, "/usr", usr.mount_point());
    }
    std::printf("read_usr files=%zu on_ms=%.1f off_ms=%.1f ratio=%.3f\n", usr_files.size(), usr_on / 4, usr_off / 4,
                usr_on / usr_off);
    std::fflush(stdout);

    const std::string chunk(16 * 1024, 'd');
    const unsigned files = 500;
    double write_on = 0, write_off = 0;
    for (int round = 0; round < 4; ++round) {
        for (const bool first : {true, false}) {
            const bool watched = first == (round % 2 == 0);  // each side first in turn
            const auto start = Clock::now();
            for (unsigned i = 0; i < files; ++i) {
                const std::string name = "data" + std::to_string(i);
                const std::string path = watched ? folder.watched(name) : folder.unwatched(name);
                write_file(path, std::string(chunk).append(std::to_string(round)).append(name));
                if (!run(watched ? folder.watched("clean") : folder.unwatched("clean"), path.c_str()))
                    throw std::runtime_error("the clean program failed");
            }
            (watched ? write_on : write_off) += ms_since(start);
        }
    }
    std::printf("write_and_exec files=%u on_ms=%.1f off_ms=%.1f ratio=%.3f\n", files, write_on / 4, write_off / 4,
                write_on / write_off);
    std::fflush(stdout);

    std::vector<std::string> opened_files, plain_files;
    for (unsigned i = 0; i < 2000; ++i) {
        const std::string name = "/doc" + std::to_string(i);
        opened_files.push_back(opened + name);
        plain_files.push_back(plain + name);
        write_file(opened_files.back(), std::string(chunk).append(name).append("opened"));
        write_file(plain_files.back(), std::string(chunk).append(name).append("plain"));
    }
    const double first_on = read_files(opened_files, opened, opened);
    const double first_off = read_files(plain_files, plain, plain);
    double again_on = 0, again_off = 0;
    for (int round = 0; round < 4; ++round) {  // each side first in turn
        if (round % 2 == 0) again_on += read_files(opened_files, opened, opened);
        again_off += read_files(plain_files, plain, plain);
        if (round % 2 == 1) again_on += read_files(opened_files, opened, opened);
    }
    std::printf(
        "open_scanned files=%zu first_on_ms=%.1f first_off_ms=%.1f again_on_ms=%.1f again_off_ms=%.1f "
        "first_ratio=%.3f again_ratio=%.3f\n",
        opened_files.size(), first_on, first_off, again_on / 4, again_off / 4, first_on / first_off,
        again_on / again_off);
    std::fflush(stdout);

    // One threat each quarter second: the server logs at most five findings a second.
    std::vector<double> delays;
    for (int i = 0; i < 20; ++i) {
        const std::string path = folder.watched("threat" + std::to_string(i));
        write_file(path, "bench threat");
        const auto written = Clock::now();
        if (!server.wait_for_log("written file " + path + " ", std::chrono::seconds(10)))
            throw std::runtime_error("no detection of " + path);
        delays.push_back(ms_since(written));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::printf("detection_after_write samples=%zu p50=%.3f p99=%.3f max=%.3f\n", delays.size(), quantile(delays, 0.5),
                quantile(delays, 0.99), quantile(delays, 1.0));
    return 0;
}

}  // namespace

// The server as installed would run: every local disk file system watched, the whole machine
// under protection. cat runs once per file, as `find -exec cat {} \;` would.
int bench_whole_disk() {
    const ScratchFolder scratch;
    const std::string& work = scratch.path();
    const auto files = files_under("/usr/share", 1000);
    const auto cat_each = [&] {
        const auto start = Clock::now();
        for (const auto& file : files)
            if (!run("/bin/cat", file.c_str())) throw std::runtime_error("cat " + file + " failed");
        return ms_since(start);
    };
    cat_each();  // unmeasured: the page cache
    double on = 0, off = 0;
    for (int round = 0; round < 4; ++round) {
        if (round % 2 == 1) off += cat_each();
        {
            const Server server(work, {});
            on += cat_each();
        }
        if (round % 2 == 0) off += cat_each();
    }
    std::printf("whole_disk_cat_each files=%zu on_ms=%.1f off_ms=%.1f ratio=%.3f\n", files.size(), on / 4, off / 4,
                on / off);
    return 0;
}

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    const unsigned runs =
        !first.empty() && first != "--whole-disk" ? static_cast<unsigned>(std::max(10, std::atoi(first.c_str()))) : 400;
    try {
        return first == "--whole-disk" ? bench_whole_disk() : bench(runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_realtime: %s\n", e.what());
        return 2;
    }
}
