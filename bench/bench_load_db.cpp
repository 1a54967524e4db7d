// Load time and peak memory of a signature database, through the library's C exports only, as a
// program of the product would load it. One load per process, so that the peak memory belongs to
// that load alone; the scripts beside this file run it several times against baselines.
//
//   bench_load_db SIGS [FILE...]   load_db(SIGS), then scan_file on each FILE (to check the load)
//
// Prints one "key=value" line: load_seconds (wall time of load_db alone), rss_before_kib (resident
// memory before the load: the program and its libraries), vmhwm_kib and maxrss_kib (peak resident
// memory of the whole process, from /proc/self/status and getrusage), then one line per FILE.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/include/engine.h"

namespace {

// A field of /proc/self/status in KiB, or -1 where the kernel does not provide it.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_load_db SIGS [FILE...]\n");
        return 2;
    }
    const long rss_before = status_kib("VmRSS");

    engine_error error{};
    const auto start = std::chrono::steady_clock::now();
    load_db(argv[1], &error);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (error.error_class != ENGINE_OK) {
        std::fprintf(stderr, "bench_load_db: cannot load %s: %s\n", argv[1], error.message);
        return 2;
    }

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("load_seconds=%.6f rss_before_kib=%ld vmhwm_kib=%ld maxrss_kib=%ld\n", took.count(), rss_before,
                status_kib("VmHWM"), usage.ru_maxrss);

    for (int i = 2; i < argc; ++i) {
        const char* detection = nullptr;
        scan_file(argv[i], &detection);
        std::printf("%s: %s\n", argv[i], detection != nullptr ? detection : "OK");
    }
    std::fflush(stdout);
    free_sig_db();
    return 0;
}
