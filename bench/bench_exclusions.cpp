// What exclusions cost the window's walk: FileSearch over a tree with no exclusion hook, against
// the same walk asking Exclusions (K paths and K name patterns that match nothing, the worst
// case: every entry is tested against all of them) before each folder and file. Also the time of
// one scan-history append (one write and an fdatasync). Prints figures and ratios only.
//
//   bench_exclusions [--files N] [--entries K] [--runs R]     defaults 20000, 20, 5
//
// Runs interleaved after one warm-up of each, best and median wall time per walk.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/scanning/exclusions.h"
#include "gui/scanning/file_search.h"
#include "gui/scanning/scan_history.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFilesPerFolder = 250;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double walk(const std::string& root, const scanning::Exclusions* exclusions, std::size_t& found) {
    scanning::FileSearch search;
    search.set_root(root);
    search.set_on_find_file([&](const std::string&) { ++found; });
    if (exclusions != nullptr)
        search.set_excluded([exclusions](const std::string& path) { return exclusions->excludes(path); });
    const auto start = Clock::now();
    search.search();
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int files = 20'000, entries = 20, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (arg == "--files")
            files = value;
        else if (arg == "--entries")
            entries = value;
        else if (arg == "--runs")
            runs = value;
    }
    if (files <= 0 || entries < 0 || runs <= 0) {
        std::fprintf(stderr, "usage: bench_exclusions [--files N] [--entries K] [--runs R]\n");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "bench-exclusions";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (int i = 0; i < files; ++i) {
        const std::string folder = root.string() + "/d" + std::to_string(i / kFilesPerFolder);
        if (i % kFilesPerFolder == 0) ::mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/f" + std::to_string(i) + ".bin") << i;
    }
    scanning::Exclusions exclusions;
    for (int i = 0; i < entries; ++i) {
        exclusions.add(root.string() + "/elsewhere" + std::to_string(i));
        exclusions.add("*.excluded" + std::to_string(i));
    }

    std::vector<double> plain, excluding;
    std::size_t found_plain = 0, found_excluding = 0;
    walk(root.string(), nullptr, found_plain);
    walk(root.string(), &exclusions, found_excluding);
    for (int run = 0; run < runs; ++run) {
        found_plain = found_excluding = 0;
        plain.push_back(walk(root.string(), nullptr, found_plain));
        excluding.push_back(walk(root.string(), &exclusions, found_excluding));
    }
    if (found_plain != static_cast<std::size_t>(files) || found_excluding != found_plain) {
        std::fprintf(stderr, "the walks found %zu and %zu files, not %d\n", found_plain, found_excluding, files);
        return 1;
    }
    const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("walk files=%d plain best_s=%.4f median_s=%.4f\n", files, best(plain), median(plain));
    std::printf("walk files=%d exclusions=%d+%d best_s=%.4f median_s=%.4f\n", files, entries, entries, best(excluding),
                median(excluding));
    std::printf("ratio excluding/plain best=%.2f median=%.2f\n", best(excluding) / best(plain),
                median(excluding) / median(plain));

    scanning::ScanRecord record;
    record.program = "bench";
    record.targets = {root.string()};
    const std::string history = root.string() + "/history.jsonl";
    constexpr int kAppends = 50;
    const auto start = Clock::now();
    for (int i = 0; i < kAppends; ++i) scanning::append_scan_record(history, record);
    std::printf("history append ms_per_record=%.2f (%d appends, each synced)\n", seconds_since(start) * 1000 / kAppends,
                kAppends);
    std::filesystem::remove_all(root);
    return 0;
}
