/*
 * Turns a list of lines such as "sig+ RECORD" into increment text: a header line for the given
 * version, then one CRLF-ended change line per list line. Blank lines and lines starting with #
 * are dropped. Any line that fails to parse stops the conversion with a BadLine holding its
 * 1-based number.
 */
#include "tools/vamsig/increment_list.h"

#include <stdexcept>

#include "tools/vamsig/sig_list.h"

namespace vamsig {
namespace {

struct ListChange {
    std::string_view word;
    sigfuse::TargetDatabase database;
    sigfuse::Change change;
    ListKind kind;
};

// Maps each leading word to the database changed, whether a record is added or withdrawn, and how
// record_of parses the rest of the line.
constexpr ListChange kListChanges[] = {
    {"sig+", sigfuse::TargetDatabase::Signatures, sigfuse::Change::Add, ListKind::Signatures},
    {"name+", sigfuse::TargetDatabase::Names, sigfuse::Change::Add, ListKind::Names},
    {"sig-", sigfuse::TargetDatabase::Signatures, sigfuse::Change::Withdraw, ListKind::Signatures},
    {"name-", sigfuse::TargetDatabase::Names, sigfuse::Change::Withdraw, ListKind::Names},
};

// The increment line of one list line, or an empty text for a blank line or a comment.
std::string increment_line_of(std::string_view line) {
    // Accepts lists saved with CRLF endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return {};
    // The word runs up to the first space and must match exactly, so "sig+x" is rejected.
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    for (const auto& change : kListChanges) {
        if (word != change.word) continue;
        const auto record =
            space == std::string_view::npos ? std::nullopt : record_of(line.substr(space + 1), change.kind);
        if (!record) throw std::invalid_argument("no record after \"" + std::string(word) + "\"");
        return sigfuse::increment_change_line(change.database, change.change, *record);
    }
    throw std::invalid_argument("the line does not start with sig+, name+, sig- or name-");
}

}  // namespace

std::string increment_of_list(std::string_view list, sigfuse::DatabaseVersion version) {
    std::string text = sigfuse::increment_header_line(version) + "\r\n";
    std::size_t number = 1;
    for (std::size_t start = 0; start < list.size(); ++number) {
        auto end = list.find('\n', start);
        // The last line may lack a newline.
        if (end == std::string_view::npos) end = list.size();
        try {
            if (const auto line = increment_line_of(list.substr(start, end - start)); !line.empty())
                text += line + "\r\n";
        } catch (const std::invalid_argument& e) {
            // Only parse errors get a line number; other exceptions pass through unchanged.
            throw BadLine(number, e.what());
        }
        // After a final "\n", start equals the size, so no empty extra line is read.
        start = end + 1;
    }
    return text;
}

}  // namespace vamsig
