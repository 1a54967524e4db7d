#include "gui/scanning/remediation.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "companions/cleaner/include/cleaner.h"
#include "companions/quarantine/include/quarantine.h"
#include "companions/update/include/update.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace remediation {
namespace {

constexpr std::size_t kResultSize = 4096;

bool crosses_whole(const std::string& text) {
    return text.find('\0') == std::string::npos;
}

template <class Call>
std::string text_result(Call call) {
    std::array<char, kResultSize> buffer{};
    call(buffer.data(), buffer.size());
    return std::string(buffer.data());
}

// The quarantine library gives its reason for a refusal only in its log line on standard error.
// For the length of one call standard error goes to a memory file; afterwards all that was
// written there (by any thread) is passed on to the real standard error, so the log loses
// nothing, and the caller reads the reason from it. Without a memory file nothing is redirected.
class StandardErrorCopy {
public:
    StandardErrorCopy() {
        std::fflush(stderr);
        platform::UniqueFd memory(::memfd_create("vamgui-stderr", MFD_CLOEXEC));
        platform::UniqueFd saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
        if (!memory || !saved || ::dup2(memory.get(), STDERR_FILENO) < 0) return;
        memory_ = std::move(memory);
        saved_ = std::move(saved);
    }
    ~StandardErrorCopy() { finish(); }
    StandardErrorCopy(const StandardErrorCopy&) = delete;
    StandardErrorCopy& operator=(const StandardErrorCopy&) = delete;

    // Restores standard error and returns what was written meanwhile.
    std::string finish() {
        if (!saved_) return {};
        std::fflush(stderr);
        ::dup2(saved_.get(), STDERR_FILENO);
        saved_.reset();
        std::string text;
        std::array<char, 4096> chunk{};
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(memory_.get(), chunk.data(), chunk.size(), at);
            if (got <= 0) break;
            text.append(chunk.data(), static_cast<std::size_t>(got));
            at += got;
        }
        memory_.reset();
        platform::write_all(STDERR_FILENO, text);
        return text;
    }

private:
    platform::UniqueFd memory_;
    platform::UniqueFd saved_;
};

// The text after the last "quarantine: not quarantined: " up to its line end.
std::string quarantine_refusal(const std::string& log) {
    constexpr std::string_view kMarker = "quarantine: not quarantined: ";
    const std::size_t at = log.rfind(kMarker);
    if (at == std::string::npos) return {};
    const std::size_t start = at + kMarker.size();
    return log.substr(start, log.find('\n', start) - start);
}

}  // namespace

void load_cleaner_db() {
    ::load_cleaner_db();
}

std::string find_threat(const std::string& detection_name) {
    if (!crosses_whole(detection_name)) return "nofile";
    return text_result([&](char* out, std::size_t size) { ::find_threat(detection_name.c_str(), out, size); });
}

std::string clean_infection(const std::string& detection_name) {
    if (!crosses_whole(detection_name)) return "no remedy known: the name holds a NUL byte";
    return text_result([&](char* out, std::size_t size) { ::clean_infection(detection_name.c_str(), out, size); });
}

std::string move_to_quarantine(const std::string& path, std::string* refusal) {
    if (!crosses_whole(path)) {
        if (refusal) *refusal = "the path holds a NUL byte";
        return "-1";
    }
    const auto call = [&] {
        return text_result([&](char* out, std::size_t size) { ::move_to_quarantine(path.c_str(), out, size); });
    };
    if (!refusal) return call();
    StandardErrorCopy log;
    std::string result = call();
    const std::string written = log.finish();
    if (result == "-1") *refusal = quarantine_refusal(written);
    return result;
}

std::string restore_from_quarantine(const std::string& copy, const std::string& former_path) {
    if (!crosses_whole(copy) || !crosses_whole(former_path)) return "not restored: a path holds a NUL byte";
    return text_result(
        [&](char* out, std::size_t size) { ::restore_from_quarantine(copy.c_str(), former_path.c_str(), out, size); });
}

void exec_new_process(const std::string& path, bool detach) {
    if (!crosses_whole(path)) {
        std::fprintf(stderr, "update: not started: the path holds a NUL byte\n");
        return;
    }
    ::ExecNewProcess(path.c_str(), detach);
}

}  // namespace remediation
