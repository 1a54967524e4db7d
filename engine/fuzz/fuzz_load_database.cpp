// libFuzzer target: arbitrary bytes as a whole database file, loaded by load_database.
//
// The result is checked against a model built from the documented rules: the file layer's line
// splitting, decode_line_into on each line, and the stop at the first bad line. The model says
// which error the load raises, the names list (one entry per line read, in order) and, for any
// key, which line the index must give: the last line whose key is equal ignoring ASCII case.
// Every input loads into a slot that held a stale database; none of it may survive the load.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/src/database.h"
#include "engine/src/errors.h"
#include "engine/src/line_cipher.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "platform/ascii_case.h"

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kStaleName = "Stale.Name";
constexpr std::string_view kStaleKey = "stale-key-from-an-earlier-load";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_load_database: %s\n", what);
    std::abort();
}

// The one scratch file of this process, rewritten for every input. It is unlinked at once and
// reached through /proc/self/fd: libFuzzer leaves without running destructors, and nothing
// may be left behind in the temporary folder.
class ScratchFile {
public:
    ScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vam-fuzz-db-XXXXXX";
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) fail("cannot create the scratch file");
        ::unlink(name.c_str());
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~ScratchFile() { ::close(fd_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void write(std::string_view bytes) {
        if (::ftruncate(fd_, 0) != 0) fail("cannot truncate the scratch file");
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) fail("cannot write the scratch file");
            done += static_cast<std::size_t>(n);
        }
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    int fd_ = -1;
};

// The file layer: a line ends at LF, CR LF or a lone CR; Ctrl-Z opening a line ends the file,
// inside a line it ends the line's text; a last line without an end counts, a final end adds
// nothing.
std::vector<std::string> model_lines(std::string_view file) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t end = std::min(file.find_first_of("\r\n", start), file.size());
        std::string_view physical = file.substr(start, end - start);
        start = file.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        if (!physical.empty() && physical.front() == kCtrlZ) break;
        lines.emplace_back(physical.substr(0, physical.find(kCtrlZ)));
    }
    return lines;
}

using Failure = std::pair<engine::ErrorClass, std::string>;

struct Model {
    std::vector<std::string> names;
    std::vector<std::string> keys;
    std::unordered_map<std::string, engine::IndexValue> line_of_key;  // by platform::ascii_upper(key)
    std::optional<Failure> failure;
};

Model model_of(std::string_view file, const engine::LineCipher& cipher) {
    Model model;
    std::string record;
    for (const std::string& line : model_lines(file)) {
        try {
            engine::decode_line_into(line, cipher, record);
        } catch (const engine::Exception& e) {
            model.failure = Failure{e.error_class(), e.what()};
            break;
        }
        const auto n = static_cast<engine::IndexValue>(model.names.size());
        model.names.emplace_back(engine::field_of(record, '=', 1));
        model.keys.emplace_back(engine::field_of(record, '=', 2));
        model.line_of_key[platform::ascii_upper(model.keys.back())] = n;
    }
    return model;
}

// The index's answer for key must be the model's: the same line, or absent on both sides.
void check_lookup(const engine::Database& db, const Model& model, std::string_view key) {
    engine::IndexValue found = -1;
    const bool present = db.index->find(key, found);
    const auto it = model.line_of_key.find(platform::ascii_upper(key));
    if (present != (it != model.line_of_key.end())) fail("index presence differs from the model");
    if (present && found != it->second) fail("index gives another line than the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile file;
    static const engine::LineCipher cipher(engine::database_key());
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    file.write(bytes);
    const Model model = model_of(bytes, cipher);

    auto slot = std::make_unique<engine::Database>();
    slot->detection_names.append(kStaleName);
    slot->index->add(kStaleKey, 0);

    std::optional<Failure> failure;
    try {
        engine::load_database(file.path(), slot);
    } catch (const engine::Exception& e) {
        failure = Failure{e.error_class(), e.what()};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_load_database: unexpected exception: %s\n", e.what());
        std::abort();
    }
    if (failure != model.failure) {
        std::fprintf(stderr, "fuzz_load_database: load %s, model %s\n", failure ? failure->second.c_str() : "succeeded",
                     model.failure ? model.failure->second.c_str() : "succeeds");
        fail("the load's outcome differs from the model");
    }
    if (!slot || !slot->index) fail("no database current after the load");
    const engine::Database& db = *slot;
    if (db.detection_names.size() != model.names.size()) fail("names list is not one entry per line read");
    for (std::size_t n = 0; n < model.names.size(); ++n)
        if (db.detection_names.at(n) != model.names[n]) fail("names list entry differs from its line");

    for (const std::string& key : model.keys) {
        check_lookup(db, model, key);
        check_lookup(db, model, platform::ascii_upper(key));
        check_lookup(db, model, platform::ascii_lower(key));
        check_lookup(db, model, key + '\0');
        if (!key.empty()) check_lookup(db, model, std::string_view(key).substr(1));
    }
    check_lookup(db, model, kStaleKey);
    check_lookup(db, model, "");
    check_lookup(db, model, bytes.substr(0, 32));
    return 0;
}
