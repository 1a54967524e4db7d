// The exported functions: C arguments in, one text out, every exception caught here.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "companions/quarantine/include/quarantine.h"
#include "companions/quarantine/src/log.h"
#include "companions/quarantine/src/quarantine_store.h"
#include "platform/app_paths.h"

namespace {

void put_result(std::string_view text, char* result, size_t result_size) noexcept {
    if (result == nullptr || result_size == 0) return;
    const size_t n = text.size() < result_size - 1 ? text.size() : result_size - 1;
    std::memcpy(result, text.data(), n);
    result[n] = '\0';
}

std::string text_of(const char* argument) {
    return argument == nullptr ? std::string() : std::string(argument);
}

// Logging must never turn an outcome around: a failure to log is dropped.
void note(std::string_view first, std::string_view second = {}, std::string_view third = {}) noexcept {
    try {
        quarantine::log_line(std::string(first).append(second).append(third));
    } catch (...) {}
}

}  // namespace

extern "C" {

QUARANTINE_API void move_to_quarantine(const char* path, char* result, size_t result_size) {
    std::string copy;  // stays empty unless the file is in quarantine
    try {
        copy = quarantine::QuarantineStore(platform::data_root()).quarantine(text_of(path));
    } catch (const std::exception& error) {
        note("not quarantined: ", error.what());
    } catch (...) {
        note("not quarantined: unknown error");
    }
    put_result(copy.empty() ? std::string_view("-1") : std::string_view(copy), result, result_size);
    if (!copy.empty()) note(path, " quarantined as ", copy);
}

QUARANTINE_API void restore_from_quarantine(const char* copy, const char* former, char* result, size_t result_size) {
    constexpr std::string_view kNotRestored = "not restored: ";
    try {
        quarantine::QuarantineStore(platform::data_root()).restore(text_of(copy), text_of(former));
        put_result("restored", result, result_size);
        note("restored ", former);
        return;
    } catch (const std::exception& error) {
        try {
            const std::string answer = std::string(kNotRestored) + error.what();
            put_result(answer, result, result_size);
            note(answer);
            return;
        } catch (...) {}
    } catch (...) {}
    put_result("not restored: unknown error", result, result_size);
}

}  // extern "C"
