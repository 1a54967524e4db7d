// Throughput of the content hash. Prints figures only; comparisons against baselines belong to the
// scripts beside this file, which run everything in the same go.
//
//   bench_file_digest FILE [RUNS]           digest_regular_file on FILE, best of RUNS (default 3)
//   bench_file_digest --buffers FILE...     each candidate read buffer size over the files
//   bench_file_digest --make-files DIR N    N files of 1-16 KiB of deterministic content in DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "file_digest.h"
#include "md5.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t file_size(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        std::fprintf(stderr, "cannot stat %s: %s\n", path, std::strerror(errno));
        std::exit(2);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

int bench_product(const char* path, int runs) {
    const double megabytes = static_cast<double>(file_size(path)) / 1e6;
    double best = 0;
    std::optional<engine::Md5Digest> digest;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        digest = engine::digest_regular_file(path);
        const double elapsed = seconds_since(start);
        if (!digest) {
            std::fprintf(stderr, "cannot hash %s\n", path);
            return 1;
        }
        if (run == 0 || elapsed < best) best = elapsed;
    }
    std::printf("%s  %s\n", engine::content_key(*digest).c_str(), path);
    std::printf("digest_regular_file: %.1f MB/s (best of %d, %zu-byte buffer)\n",
                megabytes / best, runs, engine::kFileReadBufferSize);
    return 0;
}

// digest_regular_file's own sequence of calls with the buffer size as a parameter, so that sizes
// can be compared without rebuilding the engine. Keep it in step with file_digest.cpp; the
// product itself is timed alongside as a check that the two agree.
bool digest_with_buffer(const char* path, std::byte* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && info.st_size > static_cast<off_t>(size))
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    engine::Md5 hash;
    while (ok) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got > 0) {
            hash.update(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
        }
    }
    ::close(fd);
    if (ok) (void)hash.finish();
    return ok;
}

// One timed pass over all files.
template <typename Digest>
double pass_seconds(const std::vector<const char*>& files, Digest&& digest) {
    const auto start = Clock::now();
    for (const char* path : files) {
        if (!digest(path)) {
            std::fprintf(stderr, "cannot hash %s\n", path);
            std::exit(1);
        }
    }
    return seconds_since(start);
}

// The candidates take turns pass after pass, so a slow spell of the machine hits them all alike;
// each keeps its best pass.
int bench_buffers(const std::vector<const char*>& files) {
    constexpr int kPasses = 5;
    const std::size_t sizes[] = {std::size_t{4} << 10, std::size_t{64} << 10,
                                 std::size_t{128} << 10, std::size_t{256} << 10,
                                 std::size_t{1} << 20};
    constexpr std::size_t kCandidates = std::size(sizes);

    std::uint64_t bytes = 0;
    for (const char* path : files) bytes += file_size(path);
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const double count = static_cast<double>(files.size());

    std::vector<std::unique_ptr<std::byte[]>> buffers;
    for (const std::size_t size : sizes)
        buffers.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    // The last slot is digest_regular_file itself.
    std::vector<double> best(kCandidates + 1, 0.0);
    for (int pass = 0; pass < kPasses; ++pass) {
        for (std::size_t i = 0; i <= kCandidates; ++i) {
            const double elapsed =
                i < kCandidates ? pass_seconds(files,
                                               [&](const char* path) {
                                                   return digest_with_buffer(
                                                       path, buffers[i].get(), sizes[i]);
                                               })
                                : pass_seconds(files, [](const char* path) {
                                      return engine::digest_regular_file(path).has_value();
                                  });
            if (pass == 0 || elapsed < best[i]) best[i] = elapsed;
        }
    }

    std::printf("%zu files, %.1f MB; best of %d passes\n", files.size(), megabytes, kPasses);
    std::printf("%-28s %10s %12s\n", "read buffer", "MB/s", "files/s");
    for (std::size_t i = 0; i <= kCandidates; ++i) {
        const std::string name =
            i < kCandidates
                ? std::to_string(sizes[i] >> 10) + " KiB"
                : "digest_regular_file " + std::to_string(engine::kFileReadBufferSize >> 10) +
                      " KiB";
        std::printf("%-28s %10.1f %12.0f\n", name.c_str(), megabytes / best[i],
                    count / best[i]);
    }
    return 0;
}

// Sizes and bytes come from a fixed-seed mt19937, whose output sequence is the same everywhere;
// only its raw output is used, since the standard distributions vary between libraries.
int make_files(const std::string& dir, long count) {
    std::mt19937 random(20240601u);
    std::vector<unsigned char> content(16 << 10);
    for (long i = 0; i < count; ++i) {
        const std::size_t size = 1024 + random() % (15 * 1024 + 1);
        for (std::size_t j = 0; j < size; ++j) content[j] = static_cast<unsigned char>(random());
        const std::string path = dir + "/f" + std::to_string(i);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(content.data(), 1, size, out) != size ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_file_digest FILE [RUNS]\n"
                 "       bench_file_digest --buffers FILE...\n"
                 "       bench_file_digest --make-files DIR COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string first = argv[1];
    if (first == "--buffers") {
        if (argc < 3) return usage();
        return bench_buffers(std::vector<const char*>(argv + 2, argv + argc));
    }
    if (first == "--make-files") {
        if (argc != 4) return usage();
        const long count = std::strtol(argv[3], nullptr, 10);
        if (count <= 0) return usage();
        return make_files(argv[2], count);
    }
    if (argc > 3) return usage();
    const int runs = argc == 3 ? std::atoi(argv[2]) : 3;
    if (runs <= 0) return usage();
    return bench_product(argv[1], runs);
}
