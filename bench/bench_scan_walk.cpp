// Where a scan run's walk should run: on the main thread, pumping its events at every folder
// entry (the program's ScanRun, at the specified pace, and at the fast pace, which also pumps
// every few milliseconds), or on a worker thread while the main thread runs its event loop
// (a prototype). Both send through the real ScanLink, whose verdicts reach the main thread
// through VerdictRelay, and show each request on a label. Prints figures only.
//
//   bench_scan_walk [--files N] [--pause-ms N]... [--probe-ms N]
//
// Makes N files (default 20,000; 250 to a folder) in a temporary folder and serves the request
// socket of a private instance itself, answering "ok" on the verdict socket to every request as
// the scan server does. Each --pause-ms (default: 5, the program's pacing, then 0) gives one
// scan per design, interleaved. A probe thread posts a time-stamped call to the main thread every
// --probe-ms (default 1); the delay until the main thread runs it is the event latency. An idle
// line first gives the latency with nothing running, then one fast-pace scan (design=fast, its
// pause_ms 0). One line per scan:
//   design= pause_ms= scanned= verdicts= scan_seconds= files_per_second= probes= latency_median_ms=
//   latency_p99_ms= latency_max_ms=
//
// The worker prototype keeps ScanLink on the main thread (a blocking queued call sends and
// counts, the pause runs on the worker, another call drains), since the link and the requested
// paths are main-thread only. It has no Stop and no threat prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/latency_probe.h"
#include "gui/scanlink/scan_link.h"
#include "gui/scanlink/verdict_gate.h"
#include "gui/scanning/file_search.h"
#include "gui/scanning/link_requests.h"
#include "gui/scanning/mask_matching.h"
#include "gui/scanning/scan_run.h"
#include "gui/scanning/size_limit.h"
#include "gui/shell/supervision_dialogs.h"
#include "gui/shell/verdict_relay.h"
#include "platform/message_client.h"
#include "platform/message_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFilesPerFolder = 250;
constexpr int kLimitMb = 1;
constexpr int kHeuristics = 1;

struct Options {
    int files = 20'000;
    std::vector<int> pauses;
    int probe_ms = 1;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (arg == "--files")
            options.files = value;
        else if (arg == "--pause-ms")
            options.pauses.push_back(value);
        else if (arg == "--probe-ms")
            options.probe_ms = value;
        else
            return false;
    }
    if (options.pauses.empty()) options.pauses = {5, 0};
    return argc % 2 == 1 && options.files > 0 && options.probe_ms > 0 &&
           std::ranges::all_of(options.pauses, [](int pause) { return pause >= 0; });
}

bool make_tree(const std::string& root, int files) {
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/d" + std::to_string(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0 && ::mkdir(folder.c_str(), 0755) != 0) return false;
        std::ofstream file(folder + "/f" + std::to_string(i) + ".bin", std::ios::binary);
        file << "bench file " << i << '\n';
        if (!file) return false;
    }
    return true;
}

// The scan server's part: takes each request and answers "ok" on the user's verdict socket. Each
// scan makes a new link, whose verdict server takes new connections, so a write that fails
// connects again once.
class OkServer {
public:
    explicit OkServer(const std::string& instance)
        : verdicts_(platform::verdict_socket_name(::getuid(), instance), nullptr),
          requests_(platform::request_socket_name(instance),
                    [this](const std::shared_ptr<platform::ServerConnection>&, const std::string&) { answer(); }) {}
    bool listen() { return requests_.listen(); }

private:
    void answer() {
        if (verdicts_.connect() && verdicts_.write("ok")) return;
        verdicts_.disconnect();
        if (verdicts_.connect()) verdicts_.write("ok");
    }

    platform::MessageClient verdicts_;
    platform::MessageServer requests_;
};

// The link as the window has it: verdicts handed to the main thread and passed through the gate.
struct Link {
    explicit Link(const std::string& instance)
        : relay([this](const platform::PeerCredentials& peer, const std::string& message) {
              if (const auto verdict = gate.admit(peer, message, Clock::now()); verdict && verdict->requested)
                  ++verdicts;
          }),
          link([this](const platform::PeerCredentials& peer,
                      std::string message) { relay.deliver(peer, std::move(message)); },
               requested, instance, ::getuid(), [](const std::string&) {}) {}
    ~Link() { relay.close(); }
    Link(const Link&) = delete;  // the callbacks hold this
    Link& operator=(const Link&) = delete;

    scanlink::RequestedPaths requested;
    scanlink::VerdictGate gate{requested, ::getuid(), [](const std::string&) {}};
    int verdicts = 0;
    VerdictRelay relay;
    scanlink::ScanLink link;
};

// What the window shows of a walk, on one label as the path label shows it.
class LabelView final : public scanning::RunView {
public:
    void scan_targets_enabled(bool) override {}
    void counters_reset() override {}
    void results_cleared() override {}
    void walk_started() override {}
    void walk_ended() override {}
    void file_requested(const std::string& path, std::int32_t scanned) override {
        const QString full = QString::fromStdString(path);
        label_.setToolTip(full);
        label_.setText(label_.fontMetrics().elidedText(full, Qt::ElideMiddle, 537) + QString::number(scanned));
    }
    void scan_finished() override { ++finished; }
    void no_connection() override {}
    int finished = 0;

private:
    QLabel label_;
};

class FolderChoice final : public scanning::RunChoices {
public:
    FolderChoice(std::string folder, int pace) : folder_(std::move(folder)), pace_(pace) {}
    int scan_mode() override { return scanning::kAllFiles; }
    int scan_pace() override { return pace_; }
    std::vector<std::string> extension_list() override { return {}; }
    int max_file_size_mb() override { return kLimitMb; }
    int heuristics_level() override { return kHeuristics; }
    std::vector<std::string> my_computer_roots() override { return {folder_}; }
    std::string choose_folder() override { return folder_; }
    scanning::Exclusions exclusions() override { return {}; }

private:
    std::string folder_;
    int pace_;
};

class ProcessEvents final : public scanning::EventPump {
public:
    void pump_events() override { QCoreApplication::processEvents(); }
};

struct Scan {
    int scanned = 0;
    int verdicts = 0;
    double seconds = 0;
};

// The program's design: the walk inside the click, pumping events at every folder entry, and at
// the fast pace every few milliseconds too.
Scan scan_in_click(Link& link, const std::string& tree, int pause_ms, int pace) {
    LabelView view;
    FolderChoice choice(tree, pace);
    scanning::LinkRequests requests([&link] { return &link.link; }, link.requested);
    SleepPauses pauses;
    ProcessEvents events;
    scanning::ScanCounters counters;
    scanning::ScanRun run({view, choice, requests, pauses, events, counters, std::chrono::milliseconds(pause_ms)});
    const Clock::time_point start = Clock::now();
    run.scan_folder();
    return {counters.scanned, 0, std::chrono::duration<double>(Clock::now() - start).count()};
}

Scan scan_pumping(Link& link, const std::string& tree, int pause_ms) {
    return scan_in_click(link, tree, pause_ms, scanning::kSpecifiedPace);
}

Scan scan_fast(Link& link, const std::string& tree, int) {
    return scan_in_click(link, tree, 0, scanning::kFastPace);
}

// The prototype: the walk, size probe and pause on a worker; sending, counting, the label and the
// drain on the main thread, which otherwise runs its event loop.
Scan scan_on_worker(Link& link, const std::string& tree, int pause_ms) {
    LabelView view;
    QObject main_thread;
    QEventLoop loop;
    int scanned = 0;
    const auto on_main = [&main_thread](auto call) {
        QMetaObject::invokeMethod(&main_thread, call, Qt::BlockingQueuedConnection);
    };
    const Clock::time_point start = Clock::now();
    std::thread worker([&] {
        scanning::FileSearch search;
        search.set_root(tree);
        search.set_masks(scanning::masks_for_mode(scanning::kAllFiles, {}));
        search.set_on_find_file([&](const std::string& path) {
            if (!scanning::within_size_limit(scanning::file_size_probe(path), kLimitMb)) return;
            bool sent = false;
            on_main([&] {
                sent = link.link.send_scan_request(path, kHeuristics) == scanlink::ScanLink::SendResult::Sent;
                if (sent) view.file_requested(path, ++scanned);
            });
            if (!sent) return;
            if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            on_main([&] { link.link.drain(); });
        });
        search.search();
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return {scanned, 0, std::chrono::duration<double>(Clock::now() - start).count()};
}

// Runs the main thread's event loop until the verdicts for every request have come, bounded.
void await_verdicts(Link& link, int expected) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (link.verdicts < expected && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void print(const char* design, int pause_ms, const Scan& scan, bench::LatencyProbe& probe) {
    std::printf(
        "design=%s pause_ms=%d scanned=%d verdicts=%d scan_seconds=%.3f files_per_second=%.1f probes=%zu "
        "latency_median_ms=%.3f latency_p99_ms=%.3f latency_max_ms=%.3f\n",
        design, pause_ms, scan.scanned, scan.verdicts, scan.seconds,
        scan.seconds > 0 ? scan.scanned / scan.seconds : 0.0, probe.count(), probe.quantile_ms(0.5),
        probe.quantile_ms(0.99), probe.quantile_ms(1.0));
    std::fflush(stdout);
}

using ScanDesign = Scan (*)(Link&, const std::string&, int);

// One scan with a fresh link, its latency probed from the click to the last verdict.
bool measure(const char* design, ScanDesign scan_with, const std::string& instance, const std::string& tree,
             int pause_ms, const Options& options) {
    Link link(instance);
    if (!link.link.startconnection()) return false;
    QObject target;
    bench::LatencyProbe probe(target, std::chrono::milliseconds(options.probe_ms));
    Scan scan = scan_with(link, tree, pause_ms);
    probe.stop();
    await_verdicts(link, scan.scanned);
    scan.verdicts = link.verdicts;
    print(design, pause_ms, scan, probe);
    return scan.scanned == options.files && scan.verdicts == scan.scanned;
}

void measure_idle(const Options& options) {
    QObject target;
    bench::LatencyProbe probe(target, std::chrono::milliseconds(options.probe_ms));
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    print("idle", 0, Scan{}, probe);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_scan_walk [--files N] [--pause-ms N]... [--probe-ms N]\n");
        return 2;
    }
    QTemporaryDir scratch;
    const std::string tree = scratch.path().toStdString();
    if (!scratch.isValid() || !make_tree(tree, options.files)) {
        std::fprintf(stderr, "bench_scan_walk: cannot make the tree\n");
        return 2;
    }
    const std::string instance = "bench-scan-walk-" + std::to_string(::getpid());
    OkServer server(instance);
    if (!server.listen()) {
        std::fprintf(stderr, "bench_scan_walk: cannot serve the request socket\n");
        return 2;
    }
    measure_idle(options);
    if (!measure("fast", scan_fast, instance, tree, 0, options)) {
        std::fprintf(stderr, "bench_scan_walk: the fast scan did not request and answer every file\n");
        return 2;
    }
    for (int pause : options.pauses) {
        if (!measure("pumping", scan_pumping, instance, tree, pause, options) ||
            !measure("worker", scan_on_worker, instance, tree, pause, options)) {
            std::fprintf(stderr, "bench_scan_walk: a scan did not request and answer every file\n");
            return 2;
        }
    }
    return 0;
}
