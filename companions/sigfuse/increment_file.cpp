/*
 * Reads and writes increment files. read_increment_file takes the version from the first line. It
 * turns each later line into an IncrementLine by matching one of four prefixes, decoding the rest
 * with the database key and checking the decoded record. Decoding failures and failed checks
 * surface as std::invalid_argument, so the reader can attach a line number; file-layer failures
 * carry none. The writer side uses the same prefix table and the same record check as the reader.
 */
#include "companions/sigfuse/increment_file.h"

#include <algorithm>
#include <charconv>

#include "engine/src/db_line_reader.h"
#include "engine/src/errors.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "tools/vamsig/sig_list.h"

namespace sigfuse {
namespace {

struct ChangePrefix {
    std::string_view text;
    TargetDatabase database;
    Change change;
};

// The table is searched both ways: by text in change_of_line, and by database and change in
// prefix_of.
constexpr ChangePrefix kChangePrefixes[] = {
    {"sig+ ", TargetDatabase::Signatures, Change::Add},
    {"name+ ", TargetDatabase::Names, Change::Add},
    {"sig- ", TargetDatabase::Signatures, Change::Withdraw},
    {"name- ", TargetDatabase::Names, Change::Withdraw},
};

// The four rows cover each pair of database and change, so find_if never reaches the end here.
const ChangePrefix& prefix_of(TargetDatabase database, Change change) {
    return *std::find_if(std::begin(kChangePrefixes), std::end(kChangePrefixes),
                         [&](const ChangePrefix& p) { return p.database == database && p.change == change; });
}

vamsig::ListKind list_kind_of(TargetDatabase database) {
    return database == TargetDatabase::Signatures ? vamsig::ListKind::Signatures : vamsig::ListKind::Names;
}

// A record as vamsig builds it: "Name=key" with a detection name and a key of the database's
// kind. A record is one line of its database, so it holds no line end.
void check_record(std::string_view record, TargetDatabase database) {
    // The explicit length 3 builds the view from exactly the three characters listed. None of them
    // may sit inside one database line.
    if (record.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string_view::npos)
        throw std::invalid_argument("control character inside the record");
    if (record.find('=') == std::string_view::npos) throw std::invalid_argument("the record is not \"Name=key\"");
    // A record that vamsig's list rules refuse is rejected here as well.
    if (!vamsig::record_of(record, list_kind_of(database)))
        throw std::invalid_argument("the record starts with \"#\", which no list can hold");
}

IncrementLine change_of_line(std::string_view line, const engine::LineCipher& cipher) {
    const auto prefix = std::find_if(std::begin(kChangePrefixes), std::end(kChangePrefixes),
                                     [&](const ChangePrefix& p) { return line.starts_with(p.text); });
    if (prefix == std::end(kChangePrefixes))
        throw std::invalid_argument("the line does not start with \"sig+ \", \"name+ \", \"sig- \" or \"name- \"");
    // The database line is what follows the prefix: "sig+ ABC" gives "ABC". The name and key are
    // filled only after the record passes its check.
    IncrementLine change{prefix->database, prefix->change, std::string(line.substr(prefix->text.size())), {}, {}};
    std::string record;
    try {
        engine::decode_line_into(change.database_line, cipher, record);
    } catch (const engine::Exception& e) {
        // Rethrown as invalid_argument so that read_increment_file reports it with its line
        // number, not as a file-layer failure.
        throw std::invalid_argument(e.what());
    }
    check_record(record, change.database);
    change.name = engine::field_of(record, '=', 1);
    change.key = engine::field_of(record, '=', 2);
    return change;
}

DatabaseVersion header_version(std::string_view line) {
    if (!line.starts_with(kIncrementHeader))
        throw std::invalid_argument("the first line is not \"" + std::string(kIncrementHeader) + "N\"");
    // "VARNOLEX INCREMENT 013" leaves "013", which gives version 13.
    return version_of_text(line.substr(kIncrementHeader.size()));
}

}  // namespace

DatabaseVersion version_of_text(std::string_view text) {
    DatabaseVersion version = 0;
    // The digit check rejects empty text and any sign or blank. from_chars then catches overflow:
    // twenty nines exceed the uint64 range and fail with result_out_of_range.
    const bool digits_only =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (!digits_only || error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("\"" + std::string(text.substr(0, 24)) + "\" is not a version number");
    return version;
}

Increment read_increment_file(const std::string& path) {
    Increment increment;
    std::size_t number = 0;
    try {
        engine::DbLineReader reader(path.c_str());
        const engine::LineCipher cipher(engine::database_key());
        std::string_view line;
        while (reader.next(line)) {
            ++number;
            // Only the first line may be the header; every later line must be a change.
            if (number == 1)
                increment.version = header_version(line);
            else
                increment.lines.push_back(change_of_line(line, cipher));
        }
        if (number == 0) throw std::invalid_argument("the file is empty");
    } catch (const engine::Exception& e) {  // the file layer: open and read failures
        throw BadIncrement(path + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        // number already counts the line that failed. The max covers the empty file, where number
        // is 0.
        throw BadIncrement(path + ": line " + std::to_string(std::max<std::size_t>(number, 1)) + ": " + e.what());
    }
    return increment;
}

std::string increment_header_line(DatabaseVersion version) {
    return std::string(kIncrementHeader) + std::to_string(version);
}

std::string increment_change_line(TargetDatabase database, Change change, std::string_view record) {
    check_record(record, database);
    const engine::LineCipher cipher(engine::database_key());
    // The record is enciphered with the same database key that the reader decodes with.
    return std::string(prefix_of(database, change).text) + engine::encode_line(record, cipher);
}

}  // namespace sigfuse
