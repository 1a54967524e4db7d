// Request throughput of a running scan server, seen from a user's program: serves this uid's
// verdict socket, sends one scan request per listed file without waiting between them, and waits
// for every verdict. Prints figures only; vams_vs_clamd.sh runs it against baselines.
//
//   bench_vams_requests --instance NAME --list FILE [--level N] [--stall SECONDS]
//
// FILE holds one absolute path a line. Requests go out through the client's queue as fast as its
// write throttle lets them; the clock runs from the first request queued to the last verdict in.
// Each detection is printed as "detection: Name=PATH", then one line
//   requests= verdicts= detections= seconds= requests_per_second= queued_seconds=
// (queued_seconds: until the last request was queued, a sign of back-pressure). Exits 2 when a
// verdict is missing: none came for --stall seconds (default 60) or the server went away.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_server.h"
#include "platform/message_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
    std::fprintf(stderr, "usage: bench_vams_requests --instance NAME --list FILE [--level 0-4] [--stall SECONDS]\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "bench_vams_requests: %s\n", why.c_str());
    return 2;
}

// Verdicts as they arrive on the verdict socket's I/O thread. Only the last one wakes the
// waiting thread: a wake-up per verdict would cost a context switch each, on the cores the
// server is measured on.
struct Inbox {
    explicit Inbox(std::size_t expected_count) : expected(expected_count) {}

    const std::size_t expected;
    std::mutex mutex;
    std::condition_variable all_in;
    std::size_t count = 0;
    std::vector<std::string> detections;
    Clock::time_point last{};

    void add(std::string verdict) {
        const auto now = Clock::now();
        const std::lock_guard lock(mutex);
        last = now;
        if (verdict != "ok") detections.push_back(std::move(verdict));
        if (++count == expected) all_in.notify_all();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string instance, list;
    char level = '1';
    long stall_seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--instance") {
            instance = value;
        } else if (arg == "--list") {
            list = value;
        } else if (arg == "--level" && value.size() == 1 && value[0] >= '0' && value[0] <= '4') {
            level = value[0];
        } else if (arg == "--stall") {
            stall_seconds = std::atol(value.c_str());
            if (stall_seconds <= 0) return usage();
        } else {
            return usage();
        }
    }
    if (instance.empty() || list.empty()) return usage();

    // Every request text is made before the clock starts.
    std::vector<std::string> requests;
    {
        std::ifstream in(list);
        if (!in) return fail("cannot read " + list);
        std::string path;
        while (std::getline(in, path)) {
            if (path.empty()) continue;
            if (path.front() != '/') return fail("not an absolute path: " + path);
            requests.push_back(path + '|' + level);
        }
    }
    if (requests.empty()) return fail("no paths in " + list);

    Inbox inbox(requests.size());
    // The server connects to this socket when it has its first verdict, so it must be up first.
    platform::MessageServer verdicts(platform::verdict_socket_name(::geteuid(), instance),
                                     [&inbox](const std::shared_ptr<platform::ServerConnection>&, std::string message) {
                                         inbox.add(std::move(message));
                                     });
    if (!verdicts.listen())
        return fail("cannot serve the verdict socket of instance " + instance + ": " +
                    verdicts.listen_error().message());
    platform::MessageClient server(platform::request_socket_name(instance), nullptr);
    if (!server.connect())
        return fail("cannot connect to the request socket of instance " + instance + ": " +
                    server.connect_error().message());

    const auto start = Clock::now();
    for (auto& request : requests) {
        if (!server.write(std::move(request))) return fail("the server closed the request connection");
    }
    const auto queued = Clock::now();

    std::size_t got = 0;
    bool link_lost = false;
    {
        std::unique_lock lock(inbox.mutex);
        // Bounded: gives up once no verdict came for stall_seconds, or at once when the server
        // dropped the request link (a daemon that died sends nothing more).
        auto progress = Clock::now();
        std::size_t seen = inbox.count;
        while (inbox.count < requests.size()) {
            inbox.all_in.wait_for(lock, std::chrono::milliseconds(200));
            if (inbox.count != seen) {
                seen = inbox.count;
                progress = Clock::now();
            } else if (!server.is_connected()) {
                link_lost = true;
                break;
            } else if (Clock::now() - progress >= std::chrono::seconds(stall_seconds)) {
                break;
            }
        }
        got = inbox.count;
    }
    server.disconnect();
    verdicts.stop();

    const std::lock_guard lock(inbox.mutex);
    for (const auto& detection : inbox.detections) std::printf("detection: %s\n", detection.c_str());
    const std::chrono::duration<double> seconds = inbox.last - start;
    const std::chrono::duration<double> queued_seconds = queued - start;
    if (got < requests.size()) {
        std::fprintf(stderr, "bench_vams_requests: %zu of %zu verdicts arrived; %s\n", got, requests.size(),
                     link_lost ? "the server closed the request connection"
                               : ("none for " + std::to_string(stall_seconds) + " s").c_str());
        return 2;
    }
    if (got > requests.size()) return fail("more verdicts than requests");
    std::printf("requests=%zu verdicts=%zu detections=%zu seconds=%.6f requests_per_second=%.1f queued_seconds=%.6f\n",
                requests.size(), got, inbox.detections.size(), seconds.count(),
                static_cast<double>(requests.size()) / seconds.count(), queued_seconds.count());
    return 0;
}
