#include "gui/scanning/remediation.h"

#include <array>
#include <cstdio>

#include "companions/cleaner/include/cleaner.h"
#include "companions/quarantine/include/quarantine.h"
#include "companions/update/include/update.h"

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

std::string move_to_quarantine(const std::string& path) {
    if (!crosses_whole(path)) return "-1";
    return text_result([&](char* out, std::size_t size) { ::move_to_quarantine(path.c_str(), out, size); });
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
