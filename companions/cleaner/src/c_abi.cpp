// The exported functions: C arguments in, one text out, every exception caught here.
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "companions/cleaner/include/cleaner.h"
#include "companions/cleaner/src/database_file.h"
#include "companions/cleaner/src/log.h"
#include "companions/cleaner/src/remedy_runner.h"
#include "platform/app_paths.h"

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

void put_result(std::string_view text, char* result, size_t result_size) noexcept {
    if (result == nullptr || result_size == 0) return;
    const size_t n = text.size() < result_size - 1 ? text.size() : result_size - 1;
    std::memcpy(result, text.data(), n);
    result[n] = '\0';
}

}  // namespace

// Runs body (which yields the result text) and answers with `fallback` when it throws.
template <class Body>
void answer(char* result, size_t result_size, const char* fallback, Body&& body) noexcept {
    try {
        put_result(body(), result, result_size);
        return;
    } catch (const std::exception& error) {
        try {
            cleaner::log_line(std::string(fallback) + ": " + error.what());
        } catch (...) {}
    } catch (...) {}
    put_result(fallback, result, result_size);
}

extern "C" {

CLEANER_API void load_cleaner_db(void) {
    try {
        std::shared_ptr<const cleaner::RemedyBook> loaded;
        try {
            const std::string path = platform::data_root() + "/" + cleaner::kDatabaseName;
            loaded = std::make_shared<const cleaner::RemedyBook>(cleaner::read_remedy_book(path));
        } catch (const std::exception& error) {
            cleaner::log_line(std::string("no remedies loaded: ") + error.what());
        }
        const std::lock_guard lock(book_mutex);
        current_book = std::move(loaded);
    } catch (...) {  // out of memory while reporting: the cleaner stays as it was
    }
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
        cleaner::log_line(std::string(name) + ": " + report);
        return report;
    });
}

}  // extern "C"
