// The exported functions: C arguments in, one text out, every exception caught here.
#include <string>
#include <string_view>

#include "companions/quarantine/include/quarantine.h"
#include "companions/quarantine/src/quarantine_store.h"
#include "platform/app_paths.h"
#include "platform/c_abi_boundary.h"
#include "platform/component_log.h"

namespace {

// A null argument becomes an empty text.
std::string text_of(const char* argument) {
    return argument == nullptr ? std::string() : std::string(argument);
}

// Logging must never turn an outcome around: a failure to log is dropped.
void note(std::string_view first, std::string_view second = {}, std::string_view third = {}) noexcept {
    try {
        platform::log_component_line("quarantine", std::string(first).append(second).append(third));
    } catch (...) {}
}

}  // namespace

extern "C" {

QUARANTINE_API void move_to_quarantine(const char* path, char* result, size_t result_size) {
    // `copy` is filled only when the store answers a non-empty path, so an empty path gives the
    // same "-1" as a failure and nothing is logged afterwards.
    std::string copy;  // stays empty unless the file is in quarantine
    const auto move_in = [&] {
        // A fresh store over the data root is built for each call.
        copy = quarantine::QuarantineStore(platform::data_root()).quarantine(text_of(path));
        return copy.empty() ? std::string_view("-1") : std::string_view(copy);
    };
    // Handles a failure reason passed in by answer_guarded: it logs the reason and answers "-1",
    // the same text as an empty result.
    const auto refused = [](std::string_view reason) {
        note("not quarantined: ", reason);
        return std::string_view("-1");
    };
    platform::answer_guarded(result, result_size, move_in, refused, "-1");
    // Logged only after the answer is written, and only when a copy exists.
    if (!copy.empty()) note(path, " quarantined as ", copy);
}

QUARANTINE_API void restore_from_quarantine(const char* copy, const char* former, char* result, size_t result_size) {
    const auto restore = [&] {
        quarantine::QuarantineStore(platform::data_root()).restore(text_of(copy), text_of(former));
        note("restored ", former);
        return std::string_view("restored");
    };
    // The reason is built into the answer itself, so the caller sees why the restore failed.
    const auto not_restored = [](std::string_view reason) {
        std::string answer = "not restored: " + std::string(reason);
        note(answer);
        return answer;
    };
    platform::answer_guarded(result, result_size, restore, not_restored, "not restored: unknown error");
}

}  // extern "C"
