// A Folder scan from the main window against a running scan server, timed: the window (MainWindow)
// is created offscreen, its folder chooser returns the given folder, the action is Ignore, and
// message boxes are recorded so that "Scan finished!" does not wait for a click. Prints figures
// only; gui_scan_vs_vamscan.sh runs it against vamscan.
//
//   bench_gui_scan --instance NAME --folder DIR --expect DETECTIONS [--pause-ms N | --fast]...
//                  [--patience SECONDS]
//
// Each --pause-ms (default: 5, the program's pacing, then 0) gives one scan at the specified pace
// with that pause after every request, each --fast one scan at the fast pace, with a new window
// each time, in the order given. One line per scan:
//   pace= pause_ms= scanned= finished_seconds= verdicts_seconds= detections= files_per_second=
//   latency_median_ms= latency_p99_ms= latency_max_ms=
// finished_seconds: from the click to "Scan finished!"; verdicts_seconds: from the click to the
// Detections count reaching DETECTIONS (waits at most --patience seconds after the walk, default
// 60). The latency: how late a call posted to the main thread every millisecond ran, from the
// click to "Scan finished!". Exits 2 when a scan does not finish as it should or a detection is
// missing.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/latency_probe.h"
#include "gui/common/message_boxes.h"
#include "gui/common/vam_application.h"
#include "gui/shell/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ignore never calls these; a detection must not touch the files whatever happens.
class NoRemedies final : public scanning::Remedies {
public:
    std::string find_threat(const std::string&) override { return "nofile"; }
    std::string clean_infection(const std::string&) override { return {}; }
    scanning::QuarantineAnswer move_to_quarantine(const std::string&) override { return {"-1", "not in a benchmark"}; }
    scanning::RemedyOutcome delete_file(const std::string&) override { return {false, "not in a benchmark"}; }
    scanning::RemedyOutcome rename_blocked(const std::string&) override { return {false, "not in a benchmark"}; }
};

int usage() {
    std::fprintf(stderr,
                 "usage: bench_gui_scan --instance NAME --folder DIR --expect DETECTIONS [--pause-ms N | --fast]... "
                 "[--patience SECONDS]\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_gui_scan: %s\n", why.c_str());
    return 2;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Pacing {
    bool fast = false;
    int pause_ms = 0;
};

struct Options {
    std::string instance;
    QString folder;
    int expect = -1;
    std::vector<Pacing> runs;
    int patience = 60;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--fast") {
            options.runs.push_back({true, 0});
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--instance") {
            options.instance = value;
        } else if (arg == "--folder") {
            options.folder = QString::fromLocal8Bit(value);
        } else if (arg == "--expect") {
            options.expect = std::atoi(value);
        } else if (arg == "--pause-ms") {
            options.runs.push_back({false, std::atoi(value)});
        } else if (arg == "--patience") {
            options.patience = std::atoi(value);
        } else {
            return false;
        }
    }
    if (options.runs.empty()) options.runs = {{false, 5}, {false, 0}};
    for (const Pacing& run : options.runs)
        if (run.pause_ms < 0) return false;
    return !options.instance.empty() && !options.folder.isEmpty() && options.expect >= 0 && options.patience > 0;
}

// One Folder scan with a new window; 0 on success.
int scanOnce(const Options& options, const Pacing& pacing) {
    QTemporaryDir data;
    if (!data.isValid()) return fail("no temp folder");
    const std::string root = data.path().toStdString();
    {
        std::ofstream ini(root + "/vam.ini", std::ios::binary);
        // All files, Ignore, heuristics on, 1 MB limit (the tree's files are at most 16 KiB).
        ini << "[Settings]\r\nScanFiles=0\r\nAction=4\r\nHeuristics=1\r\nMaxFileSize=1\r\nScanPace="
            << (pacing.fast ? 1 : 0) << "\r\n";
        if (!ini) return fail("cannot write vam.ini");
    }
    NoRemedies remedies;
    ShellSetup setup;
    setup.data_root = root;
    setup.settings = {root + "/vam.ini", root + "/autostart", root + "/guardian"};
    setup.load_cleaner_db = [] {};
    setup.start_system_move = [](QWindow&) { return false; };
    setup.end_program = [] {};
    setup.scan_instance = options.instance;
    QString folder = options.folder;
    setup.choose_folder = [folder](QWidget&) { return folder; };
    setup.request_pause = std::chrono::milliseconds(pacing.pause_ms);
    setup.remedies = &remedies;
    auto window = std::make_unique<MainWindow>(std::move(setup));
    QAbstractButton* button = window->folderButton();
    vam::MessageBoxes::take_recorded();

    QObject probeTarget;
    bench::LatencyProbe probe(probeTarget, std::chrono::milliseconds(1));
    const Clock::time_point start = Clock::now();
    button->click();  // the walk runs inside the click; verdicts are handled as it goes
    const Clock::time_point finished = Clock::now();
    probe.stop();
    const std::vector<vam::ShownMessage> shown = vam::MessageBoxes::take_recorded();
    if (shown.size() != 1 || shown.front().text != QStringLiteral("Scan finished!")) {
        std::string texts;
        for (const auto& message : shown) texts += " [" + message.text.toStdString() + "]";
        return fail("the scan did not end with \"Scan finished!\":" + texts);
    }

    // The verdicts still on their way: wait for events, woken at least every 10 ms, bounded.
    QTimer wake;
    wake.start(10);
    const Clock::time_point deadline = finished + std::chrono::seconds(options.patience);
    while (window->counters().detections < options.expect && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Clock::time_point lastVerdict = Clock::now();
    wake.stop();

    const int scanned = window->counters().scanned;
    const int detections = window->counters().detections;
    const double walk = seconds(finished - start);
    const double all = seconds(lastVerdict - start);
    std::printf(
        "pace=%s pause_ms=%d scanned=%d finished_seconds=%.6f verdicts_seconds=%.6f detections=%d "
        "files_per_second=%.1f latency_median_ms=%.3f latency_p99_ms=%.3f latency_max_ms=%.3f\n",
        pacing.fast ? "fast" : "specified", pacing.pause_ms, scanned, walk, all, detections,
        all > 0 ? scanned / all : 0.0, probe.quantile_ms(0.5), probe.quantile_ms(0.99), probe.quantile_ms(1.0));
    std::fflush(stdout);
    window.reset();
    if (detections != options.expect)
        return fail("detections " + std::to_string(detections) + ", expected " + std::to_string(options.expect));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vam::VamApplication application(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) return usage();
    vam::MessageBoxes::record_instead_of_showing(true);
    for (const Pacing& run : options.runs)
        if (const int status = scanOnce(options, run); status != 0) return status;
    return 0;
}
