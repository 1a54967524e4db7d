/*
 * Lays out an update folder in two phases. checked_files reads the version file, the module
 * package and each increment once into memory and refuses anything inconsistent, so publish can
 * fail before it creates the folder or writes a byte. The checked contents, with the version file
 * last, are what later get written; the inputs are never read a second time. publish then refuses
 * any existing file with other content, writes and signs each file, and finally builds the
 * manifest from what the folder holds now, so files from earlier runs are listed too.
 */
#include "tools/vamsig/publish_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "companions/sigfuse/increment_file.h"
#include "companions/update/signature/file_signature.h"
#include "companions/update/signature/update_manifest.h"
#include "platform/text_file.h"
#include "tools/vamsig/file_signer.h"

namespace vamsig {
namespace {

// The version file is published under this name whatever its input path, and it is the one file
// that refuse_changed_files lets be replaced.
constexpr const char* kVersionFileName = "new.ver";

struct PublishedFile {
    std::string name;     // in the update folder
    // The bytes that were checked are the bytes written, so a change to the input on disk after
    // the check cannot slip in.
    std::string content;  // read once, checked, then written
};

// "a/b/3.dat" gives "3.dat"; without a '/', npos + 1 wraps to 0 and the path is kept whole.
std::string file_name_of(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

std::string read_whole(const std::string& path) {
    // Any read failure becomes a runtime_error naming the path and the reason.
    auto read = platform::read_regular_file(path, update::kMaxSignedFileBytes);
    if (read.failure != platform::FileRead::Failure::None) throw std::runtime_error(path + ": " + read.reason());
    return std::move(read.text);
}

// The update run names files after these lines as written, so "013" would ask for "013.dat"
// while counting up would ask for "13.dat": only the plain form names one file.
bool is_plain_number(std::string_view text) {
    // At most 18 digits keeps the value below 10^18, inside the int64_t the manifest versions use;
    // "0" is plain, while "013" and "" are not.
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (text == "0" || text.front() != '0');
}

struct Versions {
    std::string module;    // line 1
    std::string database;  // line 3
};

Versions versions_of(const std::string& path, const std::string& text) {
    const auto lines = platform::split_text_lines(text);
    if (lines.size() < 3) throw std::runtime_error(path + ": a version file has at least three lines");
    for (const std::size_t line : {0, 2})
        if (!is_plain_number(lines[line]))
            throw std::runtime_error(path + ": line " + std::to_string(line + 1) +
                                     " is not a plain decimal number (digits, no leading zero)");
    return {lines[0], lines[2]};
}

void check_increment(const std::string& path, const Versions& versions) {
    const std::string name = file_name_of(path);
    // "3.dat" gives "3"; "3.txt" gives "", which is_plain_number refuses, as it also refuses
    // "three" and "03".
    const std::string number = name.ends_with(".dat") ? name.substr(0, name.size() - 4) : "";
    if (!is_plain_number(number)) throw std::runtime_error(path + ": an increment is named by its number and \".dat\"");
    try {
        const auto increment = sigfuse::read_increment_file(path);
        // The header must carry the number in the file's name, so "3.dat" whose header says
        // increment 2 is refused.
        if (increment.version != sigfuse::version_of_text(number))
            throw std::runtime_error(path + ": its header names increment " + std::to_string(increment.version));
    } catch (const sigfuse::BadIncrement& e) {
        // Rethrown as runtime_error so that publisher_command reports it with exit 1, like the
        // other refusals.
        throw std::runtime_error(e.what());
    }
    if (sigfuse::version_of_text(number) > sigfuse::version_of_text(versions.database))
        throw std::runtime_error(path + ": above database version " + versions.database + " of the version file");
}

std::vector<PublishedFile> checked_files(const PublishRequest& request) {
    const std::string version_text = read_whole(request.version_file);
    const Versions versions = versions_of(request.version_file, version_text);
    std::vector<PublishedFile> files;
    if (!request.module_file.empty()) {
        if (file_name_of(request.module_file) != versions.module + ".exe")
            throw std::runtime_error(request.module_file + ": the module package of version file line 1 is " +
                                     versions.module + ".exe");
        files.push_back({file_name_of(request.module_file), read_whole(request.module_file)});
    }
    for (const auto& path : request.increment_files) {
        check_increment(path, versions);
        files.push_back({file_name_of(path), read_whole(path)});
    }
    // Names are compared, not paths, because two inputs with one name would land on the same file
    // in the folder.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (files[i].name == files[j].name) throw std::runtime_error(files[i].name + ": given twice");
    // Added after the duplicate check and last, so it is written and signed after the packages it
    // names, and publish finds it as files.back().
    files.push_back({kVersionFileName, version_text});
    return files;
}

void refuse_changed_files(const std::string& folder, const std::vector<PublishedFile>& files) {
    for (const auto& file : files) {
        if (file.name == kVersionFileName) continue;
        const auto existing = platform::read_regular_file(folder + "/" + file.name, update::kMaxSignedFileBytes);
        // A file not yet published is fine, and equal content may be given again; any other read
        // failure is refused, just as different content is.
        if (existing.failure == platform::FileRead::Failure::Open && existing.error == ENOENT) continue;
        if (existing.failure != platform::FileRead::Failure::None || existing.text != file.content)
            throw std::runtime_error(folder + "/" + file.name +
                                     ": published already with other content; a published file never changes");
    }
}

update::ManifestEntry entry_of(const std::string& folder, const std::string& name, std::int64_t version) {
    const std::string content = read_whole(folder + "/" + name);
    // Size and SHA-256 come from the folder's copy, which for older files is what an earlier run
    // wrote.
    return {name, version, content.size(), update::sha256_of(content)};
}

// Every file of the folder a client may fetch for this version file: the version file, the
// module package of line 1, and each increment up to line 3, published now or before.
update::UpdateManifest manifest_of_folder(const std::string& folder, const Versions& versions) {
    const auto database = static_cast<std::int64_t>(sigfuse::version_of_text(versions.database));
    std::vector<update::ManifestEntry> entries{entry_of(folder, kVersionFileName, database)};
    const std::string module = versions.module + ".exe";
    if (std::filesystem::is_regular_file(folder + "/" + module))
        entries.push_back(
            entry_of(folder, module, static_cast<std::int64_t>(sigfuse::version_of_text(versions.module))));
    std::vector<std::int64_t> increments;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        const std::string number = name.ends_with(".dat") ? name.substr(0, name.size() - 4) : "";
        // Files with other names, and directories named like increments, are skipped.
        if (!is_plain_number(number) || !item.is_regular_file()) continue;
        if (const auto version = static_cast<std::int64_t>(sigfuse::version_of_text(number)); version <= database)
            increments.push_back(version);
    }
    // Sorted as numbers, so 10 comes after 9; rebuilding the name with to_string gives back the
    // file's name, because only plain numbers were collected.
    std::sort(increments.begin(), increments.end());
    for (const auto version : increments)
        entries.push_back(entry_of(folder, std::to_string(version) + ".dat", version));
    return update::UpdateManifest(std::move(entries));
}

}  // namespace

PublishRequest publish_request_of(const std::vector<std::string>& args) {
    PublishRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Every option needs a following argument that does not start with "--", checked before
        // the option is recognised, so a bare --increment reports "--increment needs a value".
        const bool has_value = i + 1 < args.size() && !args[i + 1].starts_with("--");
        if (!has_value) throw std::invalid_argument(option + " needs a value");
        // --increment takes the files up to the next "--" and may be repeated to add more; a later
        // single-value option replaces an earlier one.
        if (option == "--secret")
            request.secret_key_file = args[++i];
        else if (option == "--out")
            request.out_folder = args[++i];
        else if (option == "--version-file")
            request.version_file = args[++i];
        else if (option == "--module")
            request.module_file = args[++i];
        else if (option == "--increment")
            while (i + 1 < args.size() && !args[i + 1].starts_with("--")) request.increment_files.push_back(args[++i]);
        else
            throw std::invalid_argument("unknown option " + option);
    }
    // --module and --increment may both be absent, which publishes only the version file.
    if (request.secret_key_file.empty() || request.out_folder.empty() || request.version_file.empty())
        throw std::invalid_argument("publish needs --secret, --out and --version-file");
    return request;
}

std::vector<std::string> publish(const PublishRequest& request) {
    // The key is loaded first, so a bad key fails before any input is read or anything is written.
    const FileSigner signer(request.secret_key_file);
    const auto files = checked_files(request);
    // Parsed again from the in-memory copy that will be published, which checked_files has already
    // accepted.
    const Versions versions = versions_of(request.version_file, files.back().content);
    // An existing folder is reused.
    if (::mkdir(request.out_folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error(request.out_folder + ": " + std::strerror(errno));
    // Runs before any write, so a refusal leaves the folder as it was.
    refuse_changed_files(request.out_folder, files);
    std::vector<std::string> published;
    for (const auto& file : files) {
        const std::string path = request.out_folder + "/" + file.name;
        if (const int error = platform::replace_file(path, file.content); error != 0)
            throw std::runtime_error(path + ": " + std::strerror(error));
        // Each file is signed right after it is written; a failure midway leaves the earlier files
        // written and signed and the manifest untouched.
        signer.sign(path);
        published.push_back(file.name);
    }
    const std::string manifest_path = request.out_folder + "/" + update::kManifestName;
    // Built after the copies, so it lists the files just written alongside the older ones.
    const std::string manifest = manifest_of_folder(request.out_folder, versions).text();
    if (const int error = platform::replace_file(manifest_path, manifest); error != 0)
        throw std::runtime_error(manifest_path + ": " + std::strerror(error));
    signer.sign(manifest_path);
    published.push_back(update::kManifestName);
    return published;
}

}  // namespace vamsig
