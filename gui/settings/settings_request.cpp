/*
 * Builds and parses the one-message requests that ask the scan server to change root's files, and
 * sends one over the settings socket. The formatters and the parser share one layout: the file
 * name on the first line, then one LF-separated line per value or entry. send_settings_request
 * connects, checks which account serves the socket, writes, and then waits on a condition variable
 * that the client's message callback signals.
 */
#include "gui/settings/settings_request.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "gui/scanning/exclusions.h"
#include "platform/message_client.h"
#include "platform/protection_settings.h"

namespace settings {
namespace {

// The server writes a small file and syncs it; anything longer is a server that hangs.
constexpr std::chrono::seconds kAnswerPatience{10};

bool holds_line_end(std::string_view text) {
    // Either CR or LF counts, so a text ending in CR is refused as well.
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> format_settings_request(const SettingValues& values) {
    std::string message = platform::kSettingsFileName;
    for (const auto& [key, value] : values) {
        // A key holding "=" is refused because the parser splits each line at its first "=",
        // whereas a value may hold "=". {{"Heuristics","3"}} gives the file name, a line feed and
        // "Heuristics=3".
        if (holds_line_end(key) || holds_line_end(value) || key.find('=') != std::string::npos) return std::nullopt;
        message += "\n" + key + "=" + value;
    }
    return message;
}

std::optional<std::string> format_exclusion_list_request(const std::vector<std::string>& entries) {
    std::string message = scanning::kExclusionListFileName;
    for (const auto& entry : entries) {
        if (holds_line_end(entry)) return std::nullopt;
        message += "\n" + entry;
    }
    return message;
}

std::optional<SettingsRequest> parse_settings_request(std::string_view message, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<SettingsRequest> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    std::vector<std::string_view> lines;
    // Splits at every LF and keeps empty pieces. An empty message gives one empty line, so front()
    // always exists, and a trailing LF gives an empty last line.
    for (std::size_t start = 0;;) {
        const auto end = message.find('\n', start);
        lines.push_back(message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    SettingsRequest request;
    if (lines.front() == platform::kSettingsFileName) {
        request.file = SettingsRequest::File::Settings;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto equals = lines[i].find('=');
            if (equals == std::string_view::npos || equals == 0)
                return fail("line " + std::to_string(i + 1) + " is no Key=Value");
            request.values.emplace_back(lines[i].substr(0, equals), lines[i].substr(equals + 1));
        }
        // A settings request must change at least one key, while an exclusion request may carry an
        // empty list.
        if (request.values.empty()) return fail("no setting to change");
    } else if (lines.front() == scanning::kExclusionListFileName) {
        request.file = SettingsRequest::File::Exclusions;
        for (std::size_t i = 1; i < lines.size(); ++i) request.entries.emplace_back(lines[i]);
    } else {
        return fail("the first line names no file the server changes");
    }
    return request;
}

std::string send_settings_request(const std::string& socket, const std::string& request) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<std::string> answer;
    platform::MessageClient client(socket, [&](std::string message) {
        const std::lock_guard lock(mutex);
        // Only the first message is kept. The notify happens under the lock, so the waiting thread
        // cannot miss it between its check and its wait.
        if (!answer) answer = std::move(message);
        arrived.notify_all();
    });
    if (!client.connect()) return "the scan server does not answer: " + client.connect_error().message();
    const auto server = client.server_credentials();
    // Checked after connecting and before writing, so nothing is sent to a server run by another
    // account; only uid 0 or our own effective uid pass.
    if (!server || (server->uid != 0 && server->uid != ::geteuid()))
        return "the settings socket is served by another account";
    if (!client.write(request)) return "the scan server closed the connection";
    std::unique_lock lock(mutex);
    // Wakes on an answer or a dropped connection; false means kAnswerPatience passed with neither.
    if (!arrived.wait_for(lock, kAnswerPatience, [&] { return answer.has_value() || !client.is_connected(); }))
        return "the scan server did not answer";
    // The disconnect woke the wait with no answer.
    if (!answer) return "the scan server closed the connection";
    if (*answer == kSettingsRequestOk) return {};
    if (answer->starts_with(kSettingsRequestRefused))
        return answer->substr(std::string_view(kSettingsRequestRefused).size());
    return "the scan server answered: " + *answer;
}

}  // namespace settings
