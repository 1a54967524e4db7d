/*
 * Builds the text of one database file after a run of increment changes. The constructor folds the
 * changes into one outcome per record identity, where the last change wins. read() then goes
 * through the enciphered file and decodes each line only to learn its identity. It drops lines
 * whose record was last withdrawn and copies every other line unchanged, then appends records that
 * were last added but not found in the file. The IncrementLine objects must outlive the merge,
 * because outcomes point at their database lines.
 */
#include "companions/sigfuse/database_merge.h"

#include <algorithm>
#include <stdexcept>

#include "engine/src/db_line_reader.h"
#include "engine/src/errors.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "platform/ascii_case.h"

namespace sigfuse {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The caller's string is reused, so the per-line loop in read() does not build a new identity each
// time. The NUL keeps name "a" with key "bc" apart from name "ab" with key "c".
void identity_into(std::string_view name, std::string_view key, std::string& identity) {
    identity.assign(name);
    identity += '\0';
    for (const char c : key) identity += platform::ascii_upper(c);
}

}  // namespace

std::string record_identity(std::string_view name, std::string_view key) {
    std::string identity;
    identity_into(name, key, identity);
    return identity;
}

DatabaseMerge::DatabaseMerge(const std::vector<const IncrementLine*>& changes) {
    std::size_t order = 0;
    for (const IncrementLine* change : changes) {
        // operator[] lets a later change to the same identity overwrite an earlier one. For add X,
        // add Y, withdraw X: X ends withdrawn and Y keeps order 1.
        Outcome& outcome = outcomes_[record_identity(change->name, change->key)];
        outcome.added_line = change->change == Change::Add ? &change->database_line : nullptr;
        outcome.order = order++;
    }
}

void DatabaseMerge::read(const std::string& path) {
    text_.clear();
    changed_ = false;
    // With no changes, the text stays empty and changed_ stays false.
    if (outcomes_.empty()) return;  // nothing to change: the file need not be read
    std::size_t number = 0;
    try {
        engine::DbLineReader reader(path.c_str());
        text_.reserve(reader.file_size() + reader.file_size() / 32);
        const engine::LineCipher cipher(engine::database_key());
        std::string_view line;
        std::string record, identity;
        while (reader.next(line)) {
            ++number;
            engine::decode_line_into(line, cipher, record);
            identity_into(engine::field_of(record, '=', 1), engine::field_of(record, '=', 2), identity);
            // A record met in the file is marked so it is not appended again. An added record
            // already present is kept as it stands, which is why merging the same changes twice
            // alters nothing.
            if (const auto found = outcomes_.find(identity); found != outcomes_.end()) {
                found->second.in_file = true;
                if (!found->second.added_line) {
                    // Skipping every matching line removes each duplicate of a withdrawn record,
                    // not just the first.
                    changed_ = true;
                    continue;
                }
            }
            // Kept lines are copied as read, without re-encoding, and each gets CR LF whatever
            // line end it had.
            text_ += line;
            text_ += kLineEnd;
        }
    } catch (const engine::Exception& e) {
        // number 0 means the reader failed before yielding any line, so no line number is given.
        throw std::runtime_error(number == 0 ? path + ": " + e.what()
                                             : path + ": line " + std::to_string(number) + ": " + e.what());
    }
    // The iteration order of unordered_map is unspecified, hence the sort by the order of each
    // record's last change.
    std::vector<const Outcome*> additions;
    for (const auto& [identity, outcome] : outcomes_)
        if (outcome.added_line && !outcome.in_file) additions.push_back(&outcome);
    std::sort(additions.begin(), additions.end(),
              [](const Outcome* a, const Outcome* b) { return a->order < b->order; });
    for (const Outcome* addition : additions) {
        text_ += *addition->added_line;
        text_ += kLineEnd;
    }
    changed_ = changed_ || !additions.empty();
}

}  // namespace sigfuse
