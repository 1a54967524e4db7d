// Load time and peak memory of a signature database, through the library's C exports only, as a
// program of the product would load it. One load per process, so that the peak memory belongs to
// that load alone; the scripts beside this file run it several times against baselines.
//
//   bench_load_db SIGS [FILE...]   load_db(SIGS), then scan_file on each FILE (to check the load)
//
// Prints one "key=value" line: load_seconds (wall time of load_db alone), rss_before_kib (resident
// memory before the load: the program and its libraries), vmhwm_kib and maxrss_kib (peak resident
// memory of the whole process, from /proc/self/status and getrusage), then one line per FILE.
//
//   bench_load_db --colliding-keys N [RUNS]
//
// Keys that share one index hash: writes two databases of N lines into a temporary folder, one
// whose keys all hash alike and one of keys of the same shape with random hashes, loads them in
// turn RUNS times (default 5) and prints colliding_seconds= random_seconds= (best of the runs)
// and ratio= (colliding / random).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/include/engine.h"
#include "engine/src/db_writer.h"
#include "engine/testing/keys_with_hash.h"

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

// Wall time of one load_db, or a negative value when the load fails.
double timed_load(const std::string& path) {
    engine_error error{};
    const auto start = std::chrono::steady_clock::now();
    load_db(path.c_str(), &error);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (error.error_class == ENGINE_OK) return took.count();
    std::fprintf(stderr, "bench_load_db: cannot load %s: %s\n", path.c_str(), error.message);
    return -1;
}

std::vector<std::string> records_of(const std::vector<std::string>& keys) {
    std::vector<std::string> records;
    records.reserve(keys.size());
    for (std::size_t n = 0; n < keys.size(); ++n) records.push_back("Bench.Key-" + std::to_string(n) + "=" + keys[n]);
    return records;
}

int colliding_keys(std::size_t count, int runs) {
    std::vector<std::string> random_keys;
    std::mt19937 rng(1);
    for (std::size_t n = 0; n < count; ++n)
        random_keys.push_back(engine::key_with_hash("k" + std::to_string(n), static_cast<std::uint32_t>(rng())));
    const std::vector<std::string> shared_keys = engine::keys_with_hash(0x5EED0BADu, count);

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench-load-db-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("bench_load_db: mkdtemp");
        return 2;
    }
    const std::string colliding = folder + "/colliding.vdb", random = folder + "/random.vdb";
    engine::write_database_file(colliding, records_of(shared_keys));
    engine::write_database_file(random, records_of(random_keys));

    double best_colliding = 0, best_random = 0;
    for (int run = 0; run < runs; ++run) {
        const double c = timed_load(colliding), r = timed_load(random);
        if (c < 0 || r < 0) break;
        best_colliding = run == 0 ? c : std::min(best_colliding, c);
        best_random = run == 0 ? r : std::min(best_random, r);
    }
    free_sig_db();
    std::filesystem::remove_all(folder);
    if (best_colliding <= 0 || best_random <= 0) return 2;
    std::printf("keys=%zu colliding_seconds=%.6f random_seconds=%.6f ratio=%.2f\n", count, best_colliding, best_random,
                best_colliding / best_random);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--colliding-keys") == 0) {
        const long count = std::atol(argv[2]);
        const int runs = argc >= 4 ? std::atoi(argv[3]) : 5;
        if (count < 1 || runs < 1) {
            std::fprintf(stderr, "usage: bench_load_db --colliding-keys N [RUNS]\n");
            return 2;
        }
        try {
            return colliding_keys(static_cast<std::size_t>(count), runs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_load_db: %s\n", e.what());
            return 2;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_load_db SIGS [FILE...]\n       bench_load_db --colliding-keys N [RUNS]\n");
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
