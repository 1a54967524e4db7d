// Merging the changes of increments into one database file.
//
// Each record is known by its detection name and its key, the key compared as the engine
// compares keys (ASCII letters folded). Changes count in order, so after all increments a record
// is in the database exactly when its last change added it: a withdrawn record loses every line
// that holds it, an added one absent so far gets the increment's line appended. Merging the same
// increments again therefore changes nothing, whichever of them were merged before.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "companions/sigfuse/increment_file.h"

namespace sigfuse {

class DatabaseMerge {
public:
    // changes: the lines of the increments that change this database, in merge order; they must
    // outlive the merge.
    explicit DatabaseMerge(const std::vector<const IncrementLine*>& changes);

    // Reads the database file and works out the merged text; the lines kept stay as they are.
    // Throws std::runtime_error "PATH: line N: REASON" for a line the engine cannot decode, or
    // "PATH: REASON" when the file cannot be read.
    void read(const std::string& path);

    // Whether the merged text differs from the file read.
    bool changed() const { return changed_; }
    // The merged database: every line ended by CR LF, as the databases are written.
    const std::string& merged_text() const { return text_; }

private:
    struct Outcome {
        const std::string* added_line = nullptr;  // null: the last change withdrew the record
        std::size_t order = 0;                    // of the last change, for appending in order
        bool in_file = false;
    };

    std::unordered_map<std::string, Outcome> outcomes_;  // by record identity
    std::string text_;
    bool changed_ = false;
};

// The key a record is known by: its name, a NUL, and its key with ASCII letters folded.
std::string record_identity(std::string_view name, std::string_view key);

}  // namespace sigfuse
