// Throughput of the content hash. Prints figures only; comparisons against baselines belong to the
// scripts beside this file, which run everything in the same go.
//
//   bench_file_digest FILE [RUNS]         digest_regular_file on FILE, best of RUNS (default 3)
//   bench_file_digest --buffers PATH...   each candidate read buffer size over the files; a
//                                         folder stands for the regular files directly in it
//   bench_file_digest --make-files DIR N  N files of 1-16 KiB of deterministic content in DIR
//
// Figures come as wall-clock MB/s and as MB per CPU second (user + system) of this process. On a
// shared machine the second is the steadier one: other processes stretch the wall clock, hardly
// the CPU time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/src/file_digest.h"
#include "engine/src/md5.h"

namespace {

struct Timing {
    double wall = 0;
    double cpu = 0;
};

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times body; keeps into best whichever of wall and CPU time is lower than before.
template <typename Body>
void time_into(Timing& best, bool first, Body&& body) {
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    body();
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (first || wall < best.wall) best.wall = wall;
    if (first || cpu < best.cpu) best.cpu = cpu;
}

std::uint64_t file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "cannot stat %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(2);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

int bench_product(const char* path, int runs) {
    const double megabytes = static_cast<double>(file_size(path)) / 1e6;
    Timing best;
    std::optional<engine::Md5Digest> digest;
    for (int run = 0; run < runs; ++run) {
        time_into(best, run == 0, [&] { digest = engine::digest_regular_file(path); });
        if (!digest) {
            std::fprintf(stderr, "cannot hash %s\n", path);
            return 1;
        }
    }
    std::printf("%s  %s\n", engine::content_key(*digest).c_str(), path);
    const std::size_t buffer_kib = engine::kFileReadBufferSize >> 10;
    std::printf("digest_regular_file: %.1f MB/s, %.1f MB/CPU s (best of %d, %zu KiB buffer)\n", megabytes / best.wall,
                megabytes / best.cpu, runs, buffer_kib);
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
    if (ok && info.st_size > static_cast<off_t>(size)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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

template <typename Digest>
void digest_all(const std::vector<std::string>& files, Digest&& digest) {
    for (const std::string& path : files) {
        if (!digest(path.c_str())) {
            std::fprintf(stderr, "cannot hash %s\n", path.c_str());
            std::exit(1);
        }
    }
}

// Candidates take turns pass after pass, so that a slow spell of the machine hits them all alike;
// each keeps its best pass.
int bench_buffers(const std::vector<std::string>& files) {
    constexpr int kPasses = 5;
    const std::size_t sizes[] = {std::size_t{4} << 10, std::size_t{64} << 10, std::size_t{128} << 10,
                                 std::size_t{256} << 10, std::size_t{1} << 20};
    constexpr std::size_t kCandidates = std::size(sizes);

    std::uint64_t bytes = 0;
    for (const std::string& path : files) bytes += file_size(path);
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const double count = static_cast<double>(files.size());

    std::vector<std::unique_ptr<std::byte[]>> buffers;
    for (const std::size_t size : sizes) buffers.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    // The last slot is digest_regular_file itself.
    std::vector<Timing> best(kCandidates + 1);
    for (int pass = 0; pass < kPasses; ++pass) {
        for (std::size_t i = 0; i <= kCandidates; ++i) {
            time_into(best[i], pass == 0, [&] {
                if (i < kCandidates) {
                    digest_all(files,
                               [&](const char* path) { return digest_with_buffer(path, buffers[i].get(), sizes[i]); });
                } else {
                    digest_all(files, [](const char* path) { return engine::digest_regular_file(path).has_value(); });
                }
            });
        }
    }

    std::printf("%zu files, %.1f MB; best of %d passes\n", files.size(), megabytes, kPasses);
    // Files per second says something only about many files.
    const bool per_file = files.size() > 1;
    std::printf("%-28s %10s %12s%s\n", "read buffer", "MB/s", "MB/CPU s", per_file ? "      files/s" : "");
    for (std::size_t i = 0; i <= kCandidates; ++i) {
        const std::size_t size = i < kCandidates ? sizes[i] : engine::kFileReadBufferSize;
        const std::string name = (i < kCandidates ? "" : "digest_regular_file ") + std::to_string(size >> 10) + " KiB";
        std::printf("%-28s %10.1f %12.1f", name.c_str(), megabytes / best[i].wall, megabytes / best[i].cpu);
        if (per_file) std::printf(" %12.0f", count / best[i].wall);
        std::printf("\n");
    }
    return 0;
}

std::vector<std::string> expand(char** paths, int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        if (!std::filesystem::is_directory(paths[i])) {
            files.emplace_back(paths[i]);
            continue;
        }
        std::vector<std::string> inside;
        for (const auto& entry : std::filesystem::directory_iterator(paths[i]))
            if (entry.is_regular_file()) inside.push_back(entry.path().string());
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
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
        if (out == nullptr || std::fwrite(content.data(), 1, size, out) != size || std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_file_digest FILE [RUNS]\n"
                 "       bench_file_digest --buffers PATH...\n"
                 "       bench_file_digest --make-files DIR COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string first = argv[1];
    if (first == "--buffers") {
        if (argc < 3) return usage();
        const std::vector<std::string> files = expand(argv + 2, argc - 2);
        if (files.empty()) return usage();
        return bench_buffers(files);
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
