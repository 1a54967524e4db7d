// Database increments: the changes one database version makes to the signature and names
// databases. Text, one change per line, after a header line naming the version:
//
//   VARNOLEX INCREMENT 13
//   sig+ <database line>      add the record to signatures.vdb
//   name+ <database line>     add the record to names.vdb
//   sig- <database line>      withdraw the record from signatures.vdb
//   name- <database line>     withdraw the record from names.vdb
//
// A database line is a "Name=key" record enciphered exactly as the databases hold it, so an
// added record is written into the database as it stands. Lines are read by the databases' own
// file layer (LF, CR LF or CR end a line); the writer ends each with CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sigfuse {

using DatabaseVersion = std::uint64_t;

inline constexpr std::string_view kIncrementHeader = "VARNOLEX INCREMENT ";

enum class TargetDatabase { Signatures, Names };
enum class Change { Add, Withdraw };

struct IncrementLine {
    TargetDatabase database = TargetDatabase::Signatures;
    Change change = Change::Add;
    std::string database_line;  // the enciphered record, as the database file holds it
    std::string name;           // the record's detection name (text before the first "=")
    std::string key;            // its key (text after it, up to a second "=")
};

struct Increment {
    DatabaseVersion version = 0;
    std::vector<IncrementLine> lines;
};

// Why an increment cannot be merged: "FILE: line N: REASON", or "FILE: REASON" when the file
// could not be read at all.
class BadIncrement : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The number written by decimal digits alone (leading zeros allowed, as "013" names increment
// 13); throws std::invalid_argument for anything else, a sign, blanks or an overflow too.
DatabaseVersion version_of_text(std::string_view text);

// Reads and checks every line: the header, each change's prefix, the decoding of its database
// line with the engine's own decoding, and the record by the rules vamsig builds with. Throws
// BadIncrement at the first fault.
Increment read_increment_file(const std::string& path);

// The writer's side: the header line and one change line, each without its line end. The
// record is checked as the reader checks it (std::invalid_argument with the reason).
std::string increment_header_line(DatabaseVersion version);
std::string increment_change_line(TargetDatabase database, Change change, std::string_view record);

}  // namespace sigfuse
