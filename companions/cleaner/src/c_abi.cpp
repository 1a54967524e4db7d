// The exported functions: C arguments in, one text out, every exception caught here.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "companions/cleaner/include/cleaner.h"
#include "companions/cleaner/src/database_file.h"
#include "companions/cleaner/src/remedy_runner.h"
#include "platform/app_paths.h"
#include "platform/c_abi_boundary.h"
#include "platform/component_log.h"

namespace {

std::mutex book_mutex;
std::shared_ptr<const cleaner::RemedyBook> current_book;  // null until loaded: no remedies

std::shared_ptr<const cleaner::RemedyBook> book() {
    const std::lock_guard lock(book_mutex);
    return current_book;
}

const cleaner::Remedy* remedy_for(const cleaner::RemedyBook* remedies, const char* name) {
    if (remedies == nullptr || name == nullptr) return nullptr;
    const auto it = remedies->find(std::string_view(name));
    return it == remedies->end() ? nullptr : &it->second;
}

// Answers with body's text, or with `fallback` (and a log line saying why) when it throws.
template <class Body>
void answer(char* result, size_t result_size, const char* fallback, Body&& body) noexcept {
    const auto log_fallback = [&](std::string_view reason) {
        platform::log_component_line("cleaner", std::string(fallback) + ": " + std::string(reason));
        return std::string_view(fallback);
    };
    platform::answer_guarded(result, result_size, body, log_fallback, fallback);
}

}  // namespace

extern "C" {

CLEANER_API void load_cleaner_db(void) {
    std::shared_ptr<const cleaner::RemedyBook> loaded;  // stays null when the load fails: no remedies
    platform::run_guarded(
        [&] {
            const std::string path = platform::data_root() + "/" + cleaner::kDatabaseName;
            loaded = std::make_shared<const cleaner::RemedyBook>(cleaner::read_remedy_book(path));
        },
        [](std::string_view reason) {
            platform::log_component_line("cleaner", "no remedies loaded: " + std::string(reason));
        });
    // Should even the swap fail, the cleaner stays as it was; there is nothing more to report.
    platform::run_guarded(
        [&] {
            const std::lock_guard lock(book_mutex);
            current_book = std::move(loaded);
        },
        [](std::string_view) {});
}

CLEANER_API void find_threat(const char* name, char* result, size_t result_size) {
    answer(result, result_size, "nofile", [&] {
        const auto remedies = book();
        return std::string(remedy_for(remedies.get(), name) != nullptr ? "exists" : "nofile");
    });
}

CLEANER_API void clean_infection(const char* name, char* result, size_t result_size) {
    answer(result, result_size, "cleaning failed", [&] {
        const auto remedies = book();
        const cleaner::Remedy* remedy = remedy_for(remedies.get(), name);
        if (remedy == nullptr) return "no remedy known for \"" + std::string(name == nullptr ? "" : name) + "\"";
        std::string report;
        for (const auto& item : cleaner::carry_out(*remedy, cleaner::caller_context()))
            report += (report.empty() ? "" : "; ") + item;
        platform::log_component_line("cleaner", std::string(name) + ": " + report);
        return report;
    });
}

}  // extern "C"
