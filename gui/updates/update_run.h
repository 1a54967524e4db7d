// The update run behind "Update Now", free of Qt: fetch the server's version file, install a
// newer module package and then the missing database increments, restart the scan server after
// each install and link to it again, and log each step. The page gives it the transport, the
// scan server and a view; tests give it scripted ones.
//
// The run first fetches the server's signed manifest ("manifest" and "manifest.sig"), which binds
// every file it may fetch to its name, version, size and SHA-256. Each file is then downloaded,
// at most its listed size, into a folder of the run's own, checked against its manifest entry,
// and only then renamed into place: nothing half-written, unlisted, renamed or replayed is ever
// installed, run or read. A program is started only when no other account can change it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "companions/update/signature/update_manifest.h"

#include "gui/updates/version_file.h"
#include "platform/unique_fd.h"

namespace updates {

inline constexpr const char* kNewVersionFile = "new.ver";
inline constexpr const char* kOldVersionFile = "old.ver";
inline constexpr const char* kProgramFolder = "Update/Program";
inline constexpr const char* kDatabaseFolder = "Update/Database";
inline constexpr const char* kMergeTool = "sigfuse";
inline constexpr const char* kMergeResult = "sigfuse.result";
inline constexpr const char* kSignatureSuffix = ".sig";
inline constexpr std::chrono::milliseconds kModuleRestartPause{700};
inline constexpr std::chrono::milliseconds kDatabaseRestartPause{400};
inline constexpr const char* kTrayTitle = "Varnolex Antivirus";

// The update server.
class Transport {
public:
    virtual ~Transport() = default;
    // Fetches the base address followed by `name` and writes the body to `file`, an empty file
    // open for writing. Returns only when an HTTP 200 response arrived complete; throws
    // UpdateError naming `name` otherwise (error status, refused connection, truncated body,
    // stall), UpdateStopped when the user stopped the run meanwhile. A body of more than `limit`
    // bytes is abandoned as soon as it is known to exceed them, with at most `limit` written.
    virtual void download(const std::string& name, int file, std::uint64_t limit) = 0;
};

// The scan server's restart and the link made again afterwards.
class ScanServerRestart {
public:
    virtual ~ScanServerRestart() = default;
    // Stops the scan server, waits `pause`, starts it. Throws with the system's text when the
    // service manager refuses a step.
    virtual void restart(std::chrono::milliseconds pause) = 0;
    // Links to the restarted server as soon as it answers, waiting at most 20 s.
    virtual void relink() = 0;
};

// The update page as the run uses it.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void clear_log() = 0;
    virtual void append_log(const std::string& line) = 0;
    virtual void set_progress(int percent) = 0;
    virtual void set_stop_enabled(bool enabled) = 0;
    virtual void show_update_page() = 0;
    virtual void show_tray_notice(const std::string& title, const std::string& text) = 0;
    // "Check for update complete." in a message box.
    virtual void show_completion() = 0;
    // Waits while the window goes on handling its events; throws UpdateStopped when the user
    // stopped the run.
    virtual void wait(std::chrono::milliseconds duration) = 0;
    // Whether the user pressed "Stop" during this run.
    virtual bool stop_requested() const = 0;
};

struct UpdateRunParts {
    std::string data_root;
    Transport& transport;
    ScanServerRestart& scan_server;
    RunView& view;
    // True when the detached signature verifies the content against the product's key.
    std::function<bool(std::string_view content, std::string_view signature)> signature_valid;
    // Starts an installed program in its own folder without waiting for it (ExecNewProcess).
    std::function<void(const std::string& program)> start_program;
    // How long the merge tool may take before the run gives up on it.
    std::chrono::milliseconds merge_time_limit = std::chrono::minutes(10);
    // For an installed package, its programs folder (packaged_programs_for): the run starts the
    // merge tool packaged there, since the data root's lies in a folder the administrators share,
    // and leaves module packages to the package manager. Empty for the build tree's staged folder.
    std::string packaged_programs = {};
};

// The installed programs folder when data_root is the installed data root, else empty.
std::string packaged_programs_for(const std::string& data_root);

class DownloadFolder;

class UpdateRun {
public:
    explicit UpdateRun(UpdateRunParts parts);
    ~UpdateRun();

    // The whole run. A failing step throws UpdateError (the caller shows the general error
    // report) and leaves what the earlier steps did, "new.ver" included, and "Stop" enabled; a
    // stopped run logs "Update stopped." and ends quietly.
    void run();

private:
    void module_step(const VersionFile& server, const VersionFile& installed);
    void database_step(const VersionFile& server, const VersionFile& installed);
    void merge_increments(std::int64_t expected_version);
    void check_stop() const;
    void record_installed(const VersionFile& server);
    void finish_install(std::chrono::milliseconds restart_pause);
    void start_trusted(const std::string& program);

    update::UpdateManifest fetch_manifest();
    VersionFile install_version_file();
    // The body of `name`, at most `limit` bytes, as it arrived.
    std::string fetch_small(const std::string& name, std::uint64_t limit);
    // Downloads `name` into the run's folder, at most `limit` bytes, and checks it against
    // `entry`; returns the open file.
    platform::UniqueFd fetch_listed(const update::ManifestEntry& entry, std::uint64_t limit);
    // The manifest's entry of `name` (for `version`); throws UpdateError when there is none.
    const update::ManifestEntry& listed(const std::string& name) const;
    const update::ManifestEntry& listed(const std::string& name, std::int64_t version) const;

    // Fetches `name`, listed for `version`, checks it, and renames it to `destination`; an
    // Executable one gets mode 0755.
    enum class Mode { Data, Executable };
    void install_file(const std::string& name, std::int64_t version, const std::string& destination,
                      Mode mode = Mode::Data);
    std::string in_data_root(const std::string& name) const;

    UpdateRunParts parts_;
    std::unique_ptr<DownloadFolder> downloads_;
    std::optional<update::UpdateManifest> manifest_;
};

// The name of an update file taken from a version line as written: refused when it could leave
// its folder.
std::string update_file_name(const std::string& written, const std::string& extension);

}  // namespace updates
