/*
 * Carries out one update run. run() opens a download folder under the data root, fetches and
 * checks the signed manifest, installs the server's "new.ver", and then runs the module step and
 * the database step against the installed "old.ver". Every listed file goes through fetch_listed,
 * which holds it to its manifest entry before install_file or install_version_file renames it out
 * of the download folder. downloads_ and manifest_ exist only while run() lasts, so the other
 * members may be used only from within it. Stop is checked between steps by check_stop and during
 * the merge wait by the view, and both end the run through UpdateStopped.
 */
#include "gui/updates/update_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "companions/update/signature/file_signature.h"
#include "gui/updates/download_folder.h"
#include "gui/updates/program_trust.h"
#include "gui/updates/update_error.h"
#include "platform/app_paths.h"
#include "platform/text_file.h"

namespace updates {

namespace {

// A file is fetched under its final name plus this suffix inside the run's folder, and only
// move_out gives it its real place and name.
constexpr const char* kDownloadSuffix = ".download";
// With the default ten-minute merge limit this allows at most 6000 polls.
constexpr std::chrono::milliseconds kMergePoll{100};

bool file_exists(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link at the path counts as present even when it points nowhere.
    return ::lstat(path.c_str(), &st) == 0;
}

// pread reads from offset 0 whatever the descriptor's position after the download. Example: size
// 10 with a first read of 6 bytes reads the other 4 at offset 6. EINTR retries; a read of 0 bytes
// before `size` is reported as EIO.
std::string content_of(int fd, std::uint64_t size) {
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw UpdateError(std::string("Cannot read a downloaded file: ") + std::strerror(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    return text;
}

std::uint64_t size_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw UpdateError(std::string("Cannot read a downloaded file: ") + std::strerror(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// Blocks names that could leave the download folder or confuse a path. Example: "121" with ".dat"
// gives "121.dat"; "../x", "a/b", "." or a name holding a control byte or DEL throws.
std::string update_file_name(const std::string& written, const std::string& extension) {
    const bool control = std::any_of(written.begin(), written.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (written.empty() || written == "." || written == ".." || written.find('/') != std::string::npos || control)
        throw UpdateError("The update server's version file names no usable file: \"" + written + extension + "\"");
    return written + extension;
}

UpdateRun::UpdateRun(UpdateRunParts parts) : parts_(std::move(parts)) {}

UpdateRun::~UpdateRun() = default;

void UpdateRun::run() {
    RunView& view = parts_.view;
    // Stop is enabled before anything else; a run that throws UpdateError keeps it enabled.
    view.set_stop_enabled(true);
    view.clear_log();
    view.show_update_page();
    // The run's folder and manifest go with the run, however it ends.
    struct RunEnd {
        UpdateRun& run;
        ~RunEnd() {
            run.downloads_.reset();
            run.manifest_.reset();
        }
    } end{*this};
    try {
        // Checked before the download folder is created, so a stop pressed at once leaves nothing
        // behind.
        check_stop();
        downloads_ = std::make_unique<DownloadFolder>(in_data_root("Update"));
        manifest_ = fetch_manifest();
        // The server's version file is installed as "new.ver" before "old.ver" is read, so a
        // broken installed file still leaves the new one in place.
        const VersionFile server = install_version_file();
        const VersionFile installed = read_version_file(in_data_root(kOldVersionFile));
        // Modules come first; the database step compares against the same installed file, whose
        // database line the module step leaves unchanged.
        module_step(server, installed);
        database_step(server, installed);
        ::unlink(in_data_root(kNewVersionFile).c_str());
    } catch (const UpdateStopped&) {
        view.append_log("Update stopped.");
        view.set_stop_enabled(false);
        return;
    }
    view.append_log("Check for update complete");
    view.set_stop_enabled(false);
    view.show_completion();
}

std::string packaged_programs_for(const std::string& data_root) {
    // Exact string equality: any other spelling of the installed root counts as a staged folder.
    return data_root == platform::kInstalledDataRoot ? platform::kInstalledProgramRoot : std::string();
}

void UpdateRun::module_step(const VersionFile& server, const VersionFile& installed) {
    // Integer comparison: an equal or older server module means nothing to do. Example: installed
    // 5, server 6 goes on.
    if (server.module <= installed.module) {
        parts_.view.append_log("Modules are up to date.");
        return;
    }
    // For a packaged install nothing is fetched and "old.ver" stays as it was, so each later run
    // logs this again until the package catches up.
    if (!parts_.packaged_programs.empty()) {
        // A program the run downloaded would run from a folder the administrators share, and
        // the package manager would not know its files: the package's new version brings them.
        parts_.view.append_log("New modules are available; they come with the next version of the installed package.");
        return;
    }
    const std::string package = update_file_name(server.module_line(), ".exe");
    const std::string program = in_data_root(std::string(kProgramFolder) + "/" + package);
    install_file(package, server.module, program, Mode::Executable);
    // A stop here leaves the package in place but not started, and "old.ver" is not yet updated.
    check_stop();
    start_trusted(program);
    // The database line stays as installed until the database step has merged its increments:
    // a failed database step must not read as up to date next time.
    VersionFile modules_only = server;
    // Example: server lines {"6", "x", "121"} and installed {"5", "y", "118"} record {"6", "x",
    // "118"}; every other line is taken from the server.
    modules_only.lines[2] = installed.lines[2];
    record_installed(modules_only);
    finish_install(kModuleRestartPause);
    parts_.view.show_tray_notice(kTrayTitle, "One or more modules have been updated.");
    parts_.view.append_log("One or more modules have been upgraded.");
}

void UpdateRun::database_step(const VersionFile& server, const VersionFile& installed) {
    if (server.database <= installed.database) {
        parts_.view.append_log("Malware Databases are up to date.");
        return;
    }
    std::vector<std::pair<std::string, std::int64_t>> increments;
    if (server.database - installed.database > 1) {
        for (std::int64_t version = installed.database + 1; version <= server.database; ++version)
            increments.emplace_back(std::to_string(version) + ".dat", version);
    } else {
        increments.emplace_back(update_file_name(server.database_line(), ".dat"), server.database);
    }
    for (const auto& [increment, version] : increments) {
        install_file(increment, version, in_data_root(std::string(kDatabaseFolder) + "/" + increment));
        // A stop between increments keeps the earlier ones in place without merging them, and
        // "old.ver" keeps its database line.
        check_stop();
    }
    // "old.ver" takes the server's database line only after the merge tool confirms this exact
    // version.
    merge_increments(server.database);
    record_installed(server);
    finish_install(kDatabaseRestartPause);
    parts_.view.show_tray_notice(kTrayTitle, "Malware database has been updated to version " + server.database_line());
}

// The merge tool runs detached; it says how it ended in its result file, and the scan server
// may restart only once the merged databases are in place.
void UpdateRun::merge_increments(std::int64_t expected_version) {
    const std::string folder = in_data_root(kDatabaseFolder);
    // The packaged merge tool, root's, finds the installed data root's increments by itself.
    const std::string tool =
        (parts_.packaged_programs.empty() ? folder : parts_.packaged_programs + "/" + kDatabaseFolder) + "/" +
        kMergeTool;
    const std::string result = folder + "/" + kMergeResult;
    // Checked before the old result is removed, so a missing tool fails without touching anything.
    if (::access(tool.c_str(), X_OK) != 0)
        throw UpdateError("Cannot run the database merge tool \"" + tool + "\": " + std::strerror(errno));
    // An earlier run's result would end the wait below at once; ENOENT just means there is none.
    if (::unlink(result.c_str()) != 0 && errno != ENOENT)
        throw UpdateError("Cannot remove \"" + result + "\": " + std::strerror(errno));
    start_trusted(tool);
    // `waited` adds up the requested pauses rather than the clock, and the result is looked for
    // before the limit, so a file that appears on the last poll still counts.
    for (std::chrono::milliseconds waited{0}; !file_exists(result); waited += kMergePoll) {
        if (waited >= parts_.merge_time_limit)
            throw UpdateError("The database merge tool \"" + tool + "\" did not finish; the database was not updated.");
        parts_.view.wait(kMergePoll);
    }
    std::vector<std::string> lines;
    try {
        // At most 64 KiB is read; a read error becomes an UpdateError with the same text.
        lines = platform::split_text_lines(platform::read_small_text_file(result, 64 * 1024));
    } catch (const std::exception& error) {
        throw UpdateError(error.what());
    }
    const std::string expected = "merged " + std::to_string(expected_version);
    // The first line must be exactly "merged N". Example: lines {"failed", "disk full"} give the
    // reason "disk full"; {"merged 120"} while expecting 121 gives "merged 120"; an empty file
    // gives "no result".
    if (lines.empty() || lines.front() != expected) {
        const std::string reason = lines.size() > 1 ? lines[1] : lines.empty() ? "no result" : lines.front();
        throw UpdateError("The malware database could not be updated: " + reason);
    }
}

void UpdateRun::record_installed(const VersionFile& server) {
    // "old.ver" is replaced whole before "new.ver" goes, so a failure between them leaves both
    // files.
    write_version_file(in_data_root(kOldVersionFile), server.lines);
    ::unlink(in_data_root(kNewVersionFile).c_str());
}

void UpdateRun::finish_install(std::chrono::milliseconds restart_pause) {
    parts_.view.append_log("Installing updates...");
    parts_.view.set_progress(20);
    // Errors from the restart or the relink propagate as thrown; the run has no handler of its own
    // for them.
    parts_.scan_server.restart(restart_pause);
    parts_.view.append_log("Finished installing updates.");
    parts_.scan_server.relink();
}

void UpdateRun::start_trusted(const std::string& program) {
    // The program started is the path the check returned, not the name passed in.
    const ProgramTrust trust = program_trust(program);
    if (!trust.refusal.empty())
        throw UpdateError("The update did not start \"" + program + "\": " + trust.refusal +
                          ", so another account could choose what runs.");
    parts_.start_program(trust.path);
}

// Used for the manifest and its signature, which no entry can describe. The partial file stays in
// the download folder and is never moved out.
std::string UpdateRun::fetch_small(const std::string& name, std::uint64_t limit) {
    check_stop();
    const platform::UniqueFd file = downloads_->create(name + kDownloadSuffix);
    parts_.transport.download(name, file.get(), limit);
    // Reads the bytes written, capped at `limit`, so the string never exceeds what the caller
    // allowed.
    return content_of(file.get(), std::min(size_of(file.get()), limit));
}

update::UpdateManifest UpdateRun::fetch_manifest() {
    const std::string text = fetch_small(update::kManifestName, update::kMaxManifestBytes);
    const std::string signature =
        fetch_small(std::string(update::kManifestName) + kSignatureSuffix, update::kSignatureBytes);
    // The signature covers the raw text, checked before any parsing; a parse failure is rethrown
    // as UpdateError.
    if (!parts_.signature_valid(text, signature))
        throw UpdateError("The update manifest failed its signature check; nothing was installed.");
    try {
        return update::UpdateManifest::parse(text);
    } catch (const std::runtime_error& error) {
        throw UpdateError(error.what());
    }
}

const update::ManifestEntry& UpdateRun::listed(const std::string& name) const {
    // manifest_ is set only inside run() after fetch_manifest, which every caller of this comes
    // after.
    const update::ManifestEntry* entry = manifest_->find(name);
    if (entry == nullptr)
        throw UpdateError("The update file \"" + name + "\" is not in the update manifest and was not installed.");
    return *entry;
}

const update::ManifestEntry& UpdateRun::listed(const std::string& name, std::int64_t version) const {
    const update::ManifestEntry& entry = listed(name);
    // Exact match: an entry listed for another version, older or newer, is refused.
    if (entry.version != version)
        throw UpdateError("The update file \"" + name + "\" is listed for version " + std::to_string(entry.version) +
                          ", not " + std::to_string(version) + ", and was not installed.");
    return entry;
}

platform::UniqueFd UpdateRun::fetch_listed(const update::ManifestEntry& entry, std::uint64_t limit) {
    check_stop();
    platform::UniqueFd file = downloads_->create(entry.name + kDownloadSuffix);
    parts_.transport.download(entry.name, file.get(), limit);
    std::uint64_t size = 0;
    update::Sha256Digest digest{};
    try {
        // The digest is taken through the descriptor and also reports the size; a read failure is
        // rethrown as UpdateError.
        digest = update::sha256_of_descriptor(file.get(), size);
    } catch (const std::system_error& error) {
        throw UpdateError(error.what());
    }
    // Both must match: a file of the right size with another digest, or the reverse, is refused.
    if (size != entry.size || digest != entry.sha256)
        throw UpdateError("The update file \"" + entry.name +
                          "\" does not match the update manifest (size or SHA-256) and was not installed.");
    return file;
}

// The version file names the files to fetch, so it is listed like them; its entry's version is
// the database version it announces.
VersionFile UpdateRun::install_version_file() {
    const update::ManifestEntry& entry = listed(kNewVersionFile);
    // The limit is the smaller of the listed size and 64 KiB. Example: an entry listing 70000
    // bytes downloads at most 65536, and the size check then refuses it.
    const platform::UniqueFd file = fetch_listed(entry, std::min<std::uint64_t>(entry.size, kVersionFileLimit));
    // After fetch_listed, entry.size equals the bytes written, so this reads the whole file.
    const std::string text = content_of(file.get(), entry.size);
    // Moved into the data root before parsing, so a file that then fails to parse still lands as
    // "new.ver".
    downloads_->move_out(std::string(kNewVersionFile) + kDownloadSuffix, in_data_root(kNewVersionFile));
    VersionFile server = version_file_of_text(text, in_data_root(kNewVersionFile));
    if (server.database != entry.version)
        throw UpdateError(std::string("The update file \"") + kNewVersionFile + "\" is listed for version " +
                          std::to_string(entry.version) + ", not " + std::to_string(server.database) + ".");
    return server;
}

void UpdateRun::install_file(const std::string& name, std::int64_t version, const std::string& destination, Mode mode) {
    const update::ManifestEntry& entry = listed(name, version);
    // The listed size is the download limit, so a longer body stops at that size, and any other
    // mismatch fails the size or digest check.
    const platform::UniqueFd file = fetch_listed(entry, entry.size);
    // A module package is run from where it lands.
    if (mode == Mode::Executable && ::fchmod(file.get(), 0755) != 0)
        throw UpdateError("Cannot make \"" + name + "\" executable: " + std::strerror(errno));
    downloads_->move_out(name + kDownloadSuffix, destination);
}

std::string UpdateRun::in_data_root(const std::string& name) const {
    return parts_.data_root + "/" + name;
}

void UpdateRun::check_stop() const {
    // Reads the flag through the view, so the run itself keeps no stop state.
    if (parts_.view.stop_requested()) throw UpdateStopped();
}

}  // namespace updates
