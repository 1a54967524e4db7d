/*
 * Handles one settings message: checks that the peer may change settings, parses the message,
 * checks every value or entry, then, holding writing_, opens the data folder, builds the new text
 * and replaces the file whole. vam.ini changes are merged into the file as it is, so unrequested
 * keys and lines survive; the exclusion list is replaced entirely by the request's entries. Every
 * refusal comes back as the refusal prefix plus a reason, and refusals and write failures are
 * logged.
 */
#include "companions/vams/settings_service.h"

#include <algorithm>
#include <cstring>

#include "companions/vams/daemon_log.h"
#include "companions/vams/settings_values.h"
#include "gui/scanning/exclusions.h"
#include "gui/settings/settings_request.h"
#include "platform/escaped_text.h"
#include "platform/ini_file.h"
#include "platform/protection_settings.h"
#include "platform/text_file.h"
#include "platform/trusted_file.h"

namespace vams {
namespace {

std::string refused(const std::string& why) {
    return settings::kSettingsRequestRefused + why;
}

// Why the request cannot be carried out as asked; empty when every part of it may be.
std::string invalid_request(const settings::SettingsRequest& request) {
    // Settings are checked key by key; the first bad key's reason is returned.
    if (request.file == settings::SettingsRequest::File::Settings) {
        for (const auto& [key, value] : request.values)
            if (std::string why = invalid_setting(key, value); !why.empty()) return why;
        return {};
    }
    std::size_t bytes = 0;
    for (const auto& entry : request.entries) {
        if (std::string why = invalid_exclusion_entry(entry); !why.empty()) return why;
        // Each entry counts with its line end, as written later: "/a" and "/bc" make 3 + 4 = 7
        // bytes.
        bytes += entry.size() + 1;
    }
    return bytes > scanning::kMostExclusionListBytes ? "the exclusion list is too long" : std::string();
}

}  // namespace

SettingsService::SettingsService(std::string data_root, gid_t administrators)
    : data_root_(std::move(data_root)), administrators_(administrators) {}

bool SettingsService::may_change(const platform::PeerCredentials& peer, const std::vector<gid_t>& groups) const {
    // Root may always change settings.
    if (peer.uid == 0) return true;
    // gid_t(-1) means no administrators group, so no group comparison is made.
    if (administrators_ == gid_t(-1)) return false;
    // Membership counts through the primary group or any supplementary group.
    return peer.gid == administrators_ || std::find(groups.begin(), groups.end(), administrators_) != groups.end();
}

std::string SettingsService::answer(const platform::PeerCredentials& peer, const std::vector<gid_t>& groups,
                                    std::string_view message) {
    const std::string who = "uid " + std::to_string(peer.uid);
    if (!may_change(peer, groups)) {
        log_limited("settings refused", LogLevel::Warning,
                    "settings change of " + who + " refused: not an administrator");
        return refused("only root and the product's administrators may change these settings");
    }
    std::string why;
    const auto request = settings::parse_settings_request(message, &why);
    // Values are checked only when parsing succeeded; a parse failure has already put its reason
    // in why.
    if (request) why = invalid_request(*request);
    if (!why.empty()) {
        log_limited("settings refused", LogLevel::Warning,
                    "settings change of " + who + " refused: " + platform::escape_control_characters(why));
        return refused(why);
    }
    const bool settings_file = request->file == settings::SettingsRequest::File::Settings;
    const std::string name = settings_file ? platform::kSettingsFileName : scanning::kExclusionListFileName;
    const std::string path = data_root_ + "/" + name;

    // Held across read and replace so two changes never start from the same old file and one of
    // them is lost.
    const std::lock_guard lock(writing_);
    // The read and the write below both go through this one folder descriptor.
    const platform::UniqueFd folder = platform::open_trusted_folder(data_root_, &why, administrators_);
    if (!folder) return refused(why);
    std::string text;
    if (settings_file) {
        // Every other line is kept, so the current file must be one root obeys: lines another
        // account wrote must not become root's by being kept.
        const auto current = platform::read_trusted_file_at(folder.get(), name, platform::kMostSettingsFileBytes, path);
        // Any other outcome goes on with current.text as the base to merge into.
        if (current.outcome == platform::TrustedRead::Outcome::Refused ||
            current.outcome == platform::TrustedRead::Outcome::Unreadable)
            return refused(current.reason);
        auto file = platform::IniFile::parse(current.text);
        // Only the requested keys are rewritten in the settings section; every other line is kept.
        for (const auto& [key, value] : request->values) file.write_string(platform::kSettingsSection, key, value);
        text = file.text();
    } else {
        // One entry per line, each ended by "\n", matching the byte count checked earlier.
        for (const auto& entry : request->entries) text += entry + "\n";
    }
    // Readable by everyone (the windowed program shows the settings), written by root alone.
    if (const int error = platform::replace_file_at(folder.get(), name, text, 0644); error != 0) {
        log_line(LogLevel::Error,
                 "cannot write " + platform::escape_control_characters(path) + ": " + std::strerror(error));
        return refused("cannot write \"" + path + "\": " + std::strerror(error));
    }
    // The log names the file changed, not the values.
    log_line(LogLevel::Info, "settings changed by " + who + ": " + name);
    return settings::kSettingsRequestOk;
}

}  // namespace vams
