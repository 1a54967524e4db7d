// The quarantine page on a large quarantine: the time to open it (read the index and its copies'
// records, fill the view and paint it) and to delete or restore one entry, against the time `cat`
// takes to read the same index and `cp` to copy it. Prints figures only.
//
//   bench_quarantine_page [--entries N]      default 100,000
//
// Makes a quarantine folder as the library leaves it, in a temporary folder: N copies with their
// records and an index of N former paths (100 folders of files), written directly rather than
// quarantined one by one. `cat` and `cp` run through the shell, as do the page's rivals in a
// user's hands; each figure is the median of three runs. One line:
//   entries= cat_ms= cp_ms= open_ms= delete_ms= restore_ms= open_vs_cat= delete_vs_cp= restore_vs_cp=
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "companions/quarantine/src/copy_record.h"
#include "gui/quarantine/quarantine_page.h"
#include "platform/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median_of_three(const std::function<void()>& work) {
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) runs.push_back(milliseconds_of(work));
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

// A quarantine of `entries` copies under `root`/app, whose former paths are under `root`/files.
std::string make_quarantine(const std::string& root, std::size_t entries) {
    const std::string app = root + "/app";
    const std::string folder = app + "/Quarantine";
    ::mkdir(app.c_str(), 0755);
    ::mkdir(folder.c_str(), 0700);
    ::mkdir((root + "/files").c_str(), 0755);
    const platform::UniqueFd copies(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const quarantine::CopyRecords records(copies, true);
    std::string index;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string dir = root + "/files/dir" + std::to_string(i % 100);
        if (i < 100) ::mkdir(dir.c_str(), 0755);
        const std::string name = "file" + std::to_string(i) + ".exe";
        const std::string copy = folder + "/" + name;
        write_text(copy, "quarantined content " + std::to_string(i));
        const platform::UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
        quarantine::CopyRecord record;
        record.mode = 0644;
        record.uid = ::getuid();
        record.gid = ::getgid();
        record.path = dir + "/" + name;
        record.moved_ns = static_cast<std::int64_t>(i);
        record.content = quarantine::measure_content(fd.get());
        records.save(name, record);
        index += record.path + "\r\n";
    }
    write_text(folder + "/check_in.txt", index);
    write_text(folder + "/check_in.lock", "");
    return app;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t entries = 100000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--entries") entries = std::stoul(argv[i + 1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QTemporaryDir scratch;
    const std::string root = scratch.path().toStdString();
    std::fprintf(stderr, "making a quarantine of %zu entries ...\n", entries);
    const std::string app = make_quarantine(root, entries);
    const std::string index = app + "/Quarantine/check_in.txt";

    const double cat_ms = median_of_three([&] {
        if (std::system(("cat '" + index + "' >/dev/null").c_str()) != 0) std::exit(2);
    });
    const double cp_ms = median_of_three([&] {
        if (std::system(("cp '" + index + "' '" + root + "/index.copy'").c_str()) != 0) std::exit(2);
    });

    QuarantinePage page(app);
    page.resize(677, 353);
    page.show();
    QApplication::processEvents();
    const double open_ms = median_of_three([&] {
        if (!page.openList()) std::exit(2);
        page.listView()->viewport()->repaint();
        QApplication::processEvents();
    });
    const auto act_on = [&](int row, QAbstractButton* button) {
        page.listView()->setCurrentIndex(page.listView()->model()->index(row, 0));
        return milliseconds_of([&] {
            button->click();
            page.listView()->viewport()->repaint();
            QApplication::processEvents();
        });
    };
    const int rows = page.listView()->model()->rowCount();
    const double delete_ms = act_on(rows / 2, page.deleteButton());
    const double restore_ms = act_on(rows / 3, page.restoreButton());
    if (page.listView()->model()->rowCount() != rows - 2) {
        std::fprintf(stderr, "the delete or restore did not take its row out\n");
        return 2;
    }
    std::printf(
        "entries=%zu cat_ms=%.1f cp_ms=%.1f open_ms=%.1f delete_ms=%.1f restore_ms=%.1f open_vs_cat=%.1f "
        "delete_vs_cp=%.1f restore_vs_cp=%.1f\n",
        entries, cat_ms, cp_ms, open_ms, delete_ms, restore_ms, open_ms / cat_ms, delete_ms / cp_ms,
        restore_ms / cp_ms);
    return 0;
}
