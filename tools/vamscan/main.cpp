// vamscan: scans files and folders with the engine, one line per file and a summary.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/complete_load.h"
#include "platform/app_paths.h"
#include "platform/escaped_text.h"
#include "tools/vamscan/scan_batch.h"
#include "tools/vamscan/tree_walk.h"

namespace {

constexpr const char* kUsage =
    "Usage: vamscan [-r] [--sigs FILE] [--names FILE] PATH...\n"
    "Scans each PATH (a file, or the files of a folder) for known threats.\n"
    "\n"
    "  -r, --recursive  scan folders and everything below them\n"
    "  --sigs FILE      signature database (default: signatures.vdb of the data folder)\n"
    "  --names FILE     names database (default: names.vdb of the data folder)\n"
    "  --help           show this text\n"
    "\n"
    "Symbolic links are never followed; only regular files are scanned.\n"
    "Exit status: 0 nothing found, 1 a threat found, 2 an error (and nothing found).\n";

constexpr int kClean = 0, kFound = 1, kError = 2;

struct Options {
    bool recursive = false;
    std::string sigs, names;
    std::vector<std::string> paths;
};

bool parse(int argc, char** argv, Options& options) {
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (only_paths || arg == "-" || !arg.starts_with("-")) {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else if ((arg == "--sigs" || arg == "--names") && i + 1 < argc) {
            (arg == "--sigs" ? options.sigs : options.names) = argv[++i];
        } else {
            std::cerr << "vamscan: unknown option " << arg << "\n";
            return false;
        }
    }
    if (options.paths.empty()) {
        std::cerr << "vamscan: no path to scan\n";
        return false;
    }
    return true;
}

std::unique_ptr<engine::Database> load(const std::string& path) {
    auto load = engine::load_complete_database(path.c_str());
    if (!load.database)
        std::cerr << "vamscan: cannot load " << platform::escape_control_characters(path) << ": " << load.error << "\n";
    return std::move(load.database);
}

// One line per file; the name is escaped so that it cannot end the line and fake another.
void print_result(const vamscan::WalkItem& item, const vamscan::ScanResult& result) {
    using Verdict = vamscan::ScanResult::Verdict;
    const std::string path = platform::escape_control_characters(item.path);
    const std::string text = platform::escape_control_characters(result.text);
    switch (result.verdict) {
        case Verdict::Clean:
            std::cout << path << ": OK\n";
            break;
        case Verdict::Found:
            std::cout << path << ": " << text << " FOUND\n";
            break;
        case Verdict::Skipped:
            std::cout << path << ": Skipped (" << text << ")\n";
            break;
        case Verdict::Error:
            std::cout << path << ": " << text << " ERROR\n";
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << kUsage;
            return kClean;
        }
    }
    std::ios::sync_with_stdio(false);
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << kUsage;
        return kError;
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        const std::string data = platform::data_root();
        if (options.sigs.empty()) options.sigs = data + "/" + platform::kSignatureDbName;
        if (options.names.empty()) options.names = data + "/" + platform::kNamesDbName;
    } catch (const std::exception& e) {
        std::cerr << "vamscan: " << e.what() << "\n";
        return kError;
    }
    const auto signatures = load(options.sigs);
    if (!signatures) return kError;
    const auto names = load(options.names);
    if (!names) return kError;

    std::size_t scanned = 0, found = 0, errors = 0;
    vamscan::ScanBatch batch({signatures.get(), names.get()}, std::max(1u, std::thread::hardware_concurrency()),
                             [&](const vamscan::WalkItem& item, const vamscan::ScanResult& result) {
                                 using Verdict = vamscan::ScanResult::Verdict;
                                 scanned += result.verdict == Verdict::Clean || result.verdict == Verdict::Found;
                                 found += result.verdict == Verdict::Found;
                                 errors += result.verdict == Verdict::Error;
                                 print_result(item, result);
                             });
    for (const auto& path : options.paths)
        vamscan::walk(path, options.recursive, [&](vamscan::WalkItem item) { batch.add(std::move(item)); });
    batch.finish();

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.3f", took.count());
    std::cout << "\n----------- SCAN SUMMARY -----------\n"
              << "Scanned files: " << scanned << "\n"
              << "Detections: " << found << "\n"
              << "Errors: " << errors << "\n"
              << "Time: " << time_text << " sec\n";
    std::cout.flush();
    return found > 0 ? kFound : errors > 0 ? kError : kClean;
}
