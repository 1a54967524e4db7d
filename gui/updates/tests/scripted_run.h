// The update run against a scripted update server (files held in memory, listed in a manifest
// signed with a key made for the test process), a scan server that records its restarts, and a
// page that records what it shows, on real files in a scratch data root.
#pragma once
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "companions/update/signature/file_signature.h"
#include "companions/update/signature/update_manifest.h"
#include "gui/updates/update_error.h"
#include "gui/updates/update_run.h"
#include "platform/text_file.h"
#include "platform/write_all.h"
#include "test_support/test_support.h"

namespace scripted_run {

struct TestKey {
    update::PublicKey public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

    static const TestKey& get() {
        static const TestKey key = [] {
            TestKey made;
            if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
            crypto_sign_keypair(made.public_key.data(), made.secret_key.data());
            return made;
        }();
        return key;
    }
    std::string sign(const std::string& content) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.data()), content.size(), secret_key.data());
        return signature;
    }
};

// The version a publisher lists a file under: line 3 of "new.ver", N of "N.exe" and "N.dat".
inline std::int64_t listed_version(const std::string& name, const std::string& content) {
    std::string digits = name.substr(0, name.find('.'));
    if (name == updates::kNewVersionFile) {
        const auto lines = platform::split_text_lines(content);
        digits = lines.size() > 2 ? lines[2] : "";
    }
    std::int64_t version = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), version);
    return version;
}

class ScriptedServer final : public updates::Transport {
public:
    std::map<std::string, std::string> files;             // a missing name answers 404
    std::map<std::string, update::ManifestEntry> listed;  // what "manifest" lists
    std::optional<std::string> manifest_text;             // served instead of the listed entries
    std::optional<std::string> manifest_signature;        // served instead of the test key's
    bool serves_manifest = true;
    std::vector<std::string> requested;
    std::map<std::string, std::uint64_t> limits;  // the limit each download was given

    void download(const std::string& name, int file, std::uint64_t limit) override {
        requested.push_back(name);
        limits[name] = limit;
        const auto body = body_of(name);
        if (!body) throw updates::UpdateError("Could not download \"" + name + "\": 404 Not Found");
        if (body->size() > limit) throw updates::UpdateError("Could not download \"" + name + "\": too large");
        if (!platform::write_all(file, *body)) throw updates::UpdateError("cannot write " + name);
    }

    // Serves `content` as `name` and lists it as a publisher would.
    void publish(const std::string& name, const std::string& content) {
        files[name] = content;
        listed[name] = {name, listed_version(name, content), content.size(), update::sha256_of(content)};
    }

    std::string manifest() const {
        std::vector<update::ManifestEntry> entries;
        for (const auto& [name, entry] : listed) entries.push_back(entry);
        return manifest_text.value_or(update::UpdateManifest(entries).text());
    }

private:
    std::optional<std::string> body_of(const std::string& name) const {
        if (name == update::kManifestName) return serves_manifest ? std::optional(manifest()) : std::nullopt;
        if (name == std::string(update::kManifestName) + ".sig")
            return serves_manifest ? std::optional(manifest_signature.value_or(TestKey::get().sign(manifest())))
                                   : std::nullopt;
        const auto found = files.find(name);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    }
};

class RecordingScanServer final : public updates::ScanServerRestart {
public:
    std::vector<std::string> calls;
    bool refuse = false;
    void restart(std::chrono::milliseconds pause) override {
        if (refuse) throw std::runtime_error("Access denied.");
        calls.push_back("restart " + std::to_string(pause.count()));
    }
    void relink() override { calls.push_back("relink"); }
};

class RecordingView final : public updates::RunView {
public:
    std::vector<std::string> log;
    std::vector<std::string> notices;
    int progress = 0;
    bool stop_enabled = false;
    bool completed = false;
    bool stop = false;
    void clear_log() override { log.clear(); }
    void append_log(const std::string& line) override { log.push_back(line); }
    void set_progress(int percent) override { progress = percent; }
    void set_stop_enabled(bool enabled) override { stop_enabled = enabled; }
    void show_update_page() override {}
    void show_tray_notice(const std::string& title, const std::string& text) override {
        notices.push_back(title + " | " + text);
    }
    void show_completion() override { completed = true; }
    void wait(std::chrono::milliseconds) override {}
    bool stop_requested() const override { return stop; }
};

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root() + "/Update/Program");
        std::filesystem::create_directories(root() + "/Update/Database");
        test_support::write_file(root() + "/old.ver", "5\r\nVarnolex\r\n12\r\n");
        test_support::write_file(root() + "/Update/Database/sigfuse", "#!/bin/sh\n");
        ::chmod((root() + "/Update/Database/sigfuse").c_str(), 0755);
    }
    std::string root() const { return dir_.path(); }
    std::string file(const std::string& name) const { return test_support::read_file(root() + "/" + name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(root() + "/" + name); }

    updates::UpdateRunParts parts(updates::Transport& transport, std::string merge_result = "") {
        return {root(), transport, scan_server_, view_,
                [](std::string_view content, std::string_view signature) {
                    return update::signature_valid(content, signature, TestKey::get().public_key);
                },
                // The merge tool, as the run starts it: writes its result as the real one does.
                [this, merge_result](const std::string& program) {
                    started_.push_back(program.substr(root().size() + 1));
                    if (program.ends_with("/sigfuse")) {
                        const auto lines = platform::split_text_lines(server_.files.at("new.ver"));
                        test_support::write_file(root() + "/Update/Database/sigfuse.result",
                                                 merge_result.empty()
                                                     ? "merged " + std::to_string(std::stoll(lines.at(2))) + "\n"
                                                     : merge_result);
                    }
                },
                std::chrono::milliseconds(1000)};
    }

    void run(std::string merge_result = "") {
        updates::UpdateRun run(parts(server_, std::move(merge_result)));
        run.run();
    }

    // Nothing of a run's download folder is left in "Update/".
    void expect_no_download_folder() const {
        for (const auto& entry : std::filesystem::directory_iterator(root() + "/Update"))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".download")) << entry.path();
    }

    test_support::TempDir dir_;
    ScriptedServer server_;
    RecordingScanServer scan_server_;
    RecordingView view_;
    std::vector<std::string> started_;
};

}  // namespace scripted_run
