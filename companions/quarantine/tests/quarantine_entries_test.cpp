// The quarantine page's API: which copy belongs to which index line, and list / restore / delete
// on a real data root, with listings that have gone stale meanwhile and folders written before
// copies had records naming their lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "companions/quarantine/src/quarantine_entries.h"
#include "companions/quarantine/src/quarantine_store.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using quarantine::CopyRecord;
using quarantine::QuarantineEntry;
using test_support::read_file;
using test_support::write_file;

// --- Which copy belongs to which line ---------------------------------------------------------

struct RecordSeed {
    // A copy's name in the quarantine folder, the path its record names and its move time; the
    // rows expect several lines of one path to take their copies in order of this time, oldest
    // first.
    const char* copy;
    const char* path;
    std::int64_t moved_ns;
};
struct MappingRow {
    const char* name;
    std::vector<std::string> lines;
    std::vector<RecordSeed> records;
    std::vector<QuarantineEntry> expected;  // copies by name only; "" for none
};
void PrintTo(const MappingRow& row, std::ostream* out) {
    *out << row.name;
}

const MappingRow kMappingRows[] = {
    {"lines_without_records_take_their_file_names", {"/a/x", "/b/y"}, {}, {{"/a/x", "x", 0}, {"/b/y", "y", 0}}},
    {"two_files_of_one_name",
     {"/a/setup.exe", "/b/setup.exe"},
     {{"setup.exe.1", "/b/setup.exe", 2}, {"setup.exe", "/a/setup.exe", 1}},
     {{"/a/setup.exe", "setup.exe", 0}, {"/b/setup.exe", "setup.exe.1", 0}}},
    {"one_path_twice_oldest_move_first",
     {"/a/x", "/b/y", "/a/x"},
     {{"x.1", "/a/x", 7}, {"x", "/a/x", 3}, {"y", "/b/y", 5}},
     {{"/a/x", "x", 0}, {"/b/y", "y", 0}, {"/a/x", "x.1", 0}}},
    {"line_whose_file_name_a_record_gave_away",
     {"/old/x", "/new/x"},
     {{"x", "/new/x", 1}},
     {{"/old/x", "", 0}, {"/new/x", "x", 0}}},
    {"lines_without_records_sharing_a_copy",
     {"/a/s", "/b/s", "/a/s"},
     {},
     {{"/a/s", "s", 0}, {"/b/s", "s", 0}, {"/a/s", "s", 1}}},
    {"more_lines_of_a_path_than_records",
     {"/a/x", "/a/x"},
     {{"x.1", "/a/x", 1}},
     {{"/a/x", "x.1", 0}, {"/a/x", "x", 0}}},
    {"record_without_a_line_is_not_listed", {"/a/x"}, {{"x", "/a/x", 1}, {"x.1", "/a/x", 2}}, {{"/a/x", "x", 0}}},
};

class EntryMapping : public ::testing::TestWithParam<MappingRow> {};

TEST_P(EntryMapping, MatchesLinesAndCopies) {
    // Each seed becomes a pair of copy name and CopyRecord with uid 0, the form map_entries takes.
    std::vector<std::pair<std::string, CopyRecord>> records;
    for (const auto& seed : GetParam().records) {
        CopyRecord record;
        record.uid = 0;
        record.path = seed.path;
        record.moved_ns = seed.moved_ns;
        records.emplace_back(seed.copy, record);
    }
    // The rows give copies by bare name, and map_entries gets the folder "/Q", so each expected
    // copy is prefixed here; "" means no copy and must stay empty rather than become "/Q/".
    auto expected = GetParam().expected;
    for (auto& entry : expected)
        if (!entry.copy.empty()) entry.copy = "/Q/" + entry.copy;
    EXPECT_EQ(quarantine::map_entries(GetParam().lines, records, "/Q"), expected);
}

INSTANTIATE_TEST_SUITE_P(Quarantine, EntryMapping, ::testing::ValuesIn(kMappingRows), test_support::RowName());

// The listing of a large quarantine reads only the records of shared names, and an operation
// only those of its file name; both must map every line as reading all records does. (A lone
// line whose own name a record gives away is the one case the listing guesses; see below.)
const MappingRow kByNameRows[] = {
    {"distinct_files", {"/a/x", "/b/y"}, {{"x", "/a/x", 1}, {"y", "/b/y", 2}}, {}},
    {"two_files_of_one_name",
     {"/a/setup.exe", "/b/setup.exe"},
     {{"setup.exe.1", "/b/setup.exe", 2}, {"setup.exe", "/a/setup.exe", 1}},
     {}},
    {"one_path_twice", {"/a/x", "/b/y", "/a/x"}, {{"x.1", "/a/x", 7}, {"x", "/a/x", 3}, {"y", "/b/y", 5}}, {}},
    {"a_file_named_like_a_numbered_copy",
     {"/a/x", "/b/x", "/c/x.1"},
     {{"x", "/a/x", 1}, {"x.1", "/b/x", 2}, {"x.1.1", "/c/x.1", 3}},
     {}},
    {"numbered_copy_whose_first_line_is_gone", {"/c/x.1"}, {{"x.1", "/b/x", 2}, {"x.1.1", "/c/x.1", 3}}, {}},
    {"lines_without_records", {"/a/s", "/b/s", "/a/t"}, {}, {}},
    {"more_lines_of_a_path_than_records", {"/a/x", "/a/x"}, {{"x.1", "/a/x", 1}}, {}},
};

class EntryMappingByName : public ::testing::TestWithParam<MappingRow> {};

// The rows' expected column stays empty: the result of map_entries over every record is the
// reference both other mappings must equal.
TEST_P(EntryMappingByName, MapsAsReadingEveryRecordDoes) {
    std::vector<std::pair<std::string, CopyRecord>> records;
    std::vector<std::string> names;
    for (const auto& seed : GetParam().records) {
        CopyRecord record;
        record.uid = 0;
        record.path = seed.path;
        record.moved_ns = seed.moved_ns;
        records.emplace_back(seed.copy, record);
        names.emplace_back(seed.copy);
    }
    names.emplace_back("bits-only");  // a record of the first line alone: listed, never whole
    // Looks a copy name up among the seeds; a name with no record, such as "bits-only", gives
    // nullopt.
    const quarantine::RecordLoader load = [&](const std::string& name) -> std::optional<CopyRecord> {
        for (const auto& [copy, record] : records)
            if (copy == name) return record;
        return std::nullopt;
    };
    const auto& lines = GetParam().lines;
    const auto all = quarantine::map_entries(lines, records, "/Q");
    EXPECT_EQ(quarantine::map_entries_by_name(lines, names, load, "/Q"), all);
    // For each line, map_entries_named with that line's file name must give exactly the entries of
    // map_entries whose line has the same file name, in the same order; in two_files_of_one_name
    // both lines give setup.exe, so both entries are expected each time.
    for (const auto& line : lines) {
        const std::string file_name(quarantine::entry_file_name(line));
        std::vector<QuarantineEntry> of_name;
        for (const auto& entry : all)
            if (quarantine::entry_file_name(entry.line) == file_name) of_name.push_back(entry);
        EXPECT_EQ(quarantine::map_entries_named(lines, file_name, names, load, "/Q"), of_name) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Quarantine, EntryMappingByName, ::testing::ValuesIn(kByNameRows), test_support::RowName());

// --- List, restore and delete on real files ---------------------------------------------------

// A data root and a folder of files; a file's content is its path relative to that folder.
class Scratch {
public:
    // files_ is built on the resolved root path, while the store is given the root as it stands.
    Scratch() : files_(fs::canonical(root_.path()).string() + "/files"), store_(root_.path()) {
        fs::create_directories(files_);
    }
    const quarantine::QuarantineStore& store() const { return store_; }
    std::string path(const std::string& relative) const { return files_ + "/" + relative; }
    // The content written is the relative path itself, which lets the test later check that a file
    // came back as the one quarantined; the result is whatever the store's quarantine returns.
    std::string quarantine(const std::string& relative) const {
        fs::create_directories(fs::path(path(relative)).parent_path());
        write_file(path(relative), relative);
        return store_.quarantine(path(relative));
    }
    // A quarantine folder as written before copies had records: a copy under its file name, a
    // record of its mode alone, and index lines.
    void seed_old_folder(const std::string& copy, const std::string& content,
                         const std::vector<std::string>& lines) const {
        // The mode record holds "750\n"; old_folder_restores expects the restored file to have
        // mode 0750.
        fs::create_directories(store_.folder() + "/.varnolex-modes");
        write_file(store_.folder() + "/" + copy, content);
        write_file(store_.folder() + "/.varnolex-modes/" + copy, "750\n");
        std::string index;
        // Lines end in CR LF, and they are added after whatever the index already holds.
        for (const auto& line : lines) index += path(line) + "\r\n";
        write_file(store_.folder() + "/check_in.txt", read_file(store_.folder() + "/check_in.txt") + index);
    }
    std::string index_bytes() const { return read_file(store_.folder() + "/check_in.txt"); }
    // Names starting with '.' (the modes folder) or "check_in." (the index and files beside it)
    // are not copies and are left out.
    std::set<std::string> copies() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(store_.folder())) {
            const std::string name = entry.path().filename();
            if (name[0] != '.' && name.rfind("check_in.", 0) != 0) names.insert(name);
        }
        return names;
    }

private:
    // Declared first: files_ and store_ are built from its path in the constructor, and members
    // are initialized in declaration order.
    test_support::TempDir root_;
    std::string files_;
    quarantine::QuarantineStore store_;
};

struct OperationRow {
    const char* name;
    void (*seed)(const Scratch&);  // files quarantined or an old folder written before the listing
    // Acts on the listing taken after seed(); its own checks may add to the row's.
    void (*act)(const Scratch&, const std::vector<QuarantineEntry>& listed);
    std::vector<std::string> index_after;  // relative to the files folder
    std::set<std::string> copies_after;
    std::vector<std::string> back_after;  // files back at their place
};
void PrintTo(const OperationRow& row, std::ostream* out) {
    *out << row.name;
}

// The second move finds setup.exe taken, so its copy becomes setup.exe.1, as
// restore_the_first_of_one_name's copies_after shows.
void quarantine_same_name_twice(const Scratch& s) {
    s.quarantine("a/setup.exe");
    s.quarantine("b/setup.exe");
}
// One path moved twice: two equal index lines, with copies x and x.1.
void quarantine_one_path_twice(const Scratch& s) {
    s.quarantine("a/x");
    s.quarantine("a/x");
}

const OperationRow kOperationRows[] = {
    {"delete_the_second_of_one_name",
     quarantine_same_name_twice,
     [](const Scratch& s, const auto& listed) { EXPECT_TRUE(s.store().delete_entry(listed[1])); },
     {"a/setup.exe"},
     {"setup.exe"},
     {}},
    {"restore_the_second_of_one_name",
     quarantine_same_name_twice,
     [](const Scratch& s, const auto& listed) { EXPECT_EQ(s.store().restore_entry(listed[1]), "restored"); },
     {"a/setup.exe"},
     {"setup.exe"},
     {"b/setup.exe"}},
    {"restore_the_first_of_one_name",
     quarantine_same_name_twice,
     [](const Scratch& s, const auto& listed) { EXPECT_EQ(s.store().restore_entry(listed[0]), "restored"); },
     {"b/setup.exe"},
     {"setup.exe.1"},
     {"a/setup.exe"}},
    {"line_appended_meanwhile_survives",
     [](const Scratch& s) { s.quarantine("a/x"); },
     [](const Scratch& s, const auto& listed) {
         // Quarantined after the listing was taken, so the listing does not know this line;
         // deleting listed[0] must still leave it in the index.
         s.quarantine("c/y");
         EXPECT_TRUE(s.store().delete_entry(listed[0]));
     },
     {"c/y"},
     {"y"},
     {}},
    {"line_removed_meanwhile_is_not_removed_twice",
     quarantine_one_path_twice,
     [](const Scratch& s, const auto& listed) {
         // After the first delete, listed[0] matches nothing: a second delete answers false and a
         // restore answers a text starting "not restored: ", while the other /a/x line and its
         // copy x.1 stay.
         EXPECT_TRUE(s.store().delete_entry(listed[0]));
         EXPECT_FALSE(s.store().delete_entry(listed[0]));
         EXPECT_EQ(s.store().restore_entry(listed[0]).rfind("not restored: ", 0), 0u);
     },
     {"a/x"},
     {"x.1"},
     {}},
    {"stale_listing_still_reaches_each_entrys_own_copy",
     quarantine_same_name_twice,
     [](const Scratch& s, const auto& listed) {
         // With the first line and setup.exe gone, the stale listed[1] still names setup.exe.1,
         // and restoring it empties both the index and the folder.
         EXPECT_TRUE(s.store().delete_entry(listed[0]));
         EXPECT_EQ(s.store().restore_entry(listed[1]), "restored");
     },
     {},
     {},
     {"b/setup.exe"}},
    {"failed_restore_keeps_the_entry_and_its_copy",
     [](const Scratch& s) { s.quarantine("a/x"); },
     [](const Scratch& s, const auto& listed) {
         // A file now stands at the former path; the restore refuses, leaves that file as written,
         // and keeps the line and copy x.
         write_file(s.path("a/x"), "new since");
         EXPECT_EQ(s.store().restore_entry(listed[0]).rfind("not restored: ", 0), 0u);
         EXPECT_EQ(read_file(s.path("a/x")), "new since");
     },
     {"a/x"},
     {"x"},
     {}},
    {"old_folder_restores",
     [](const Scratch& s) { s.seed_old_folder("tool", "a/tool", {"a/tool"}); },
     [](const Scratch& s, const auto& listed) {
         // seed_old_folder makes no folder a under the files folder, so it is made here for the
         // restore to land in.
         fs::create_directories(s.path("a"));
         EXPECT_EQ(s.store().restore_entry(listed[0]), "restored");
         // The restored mode comes from the old record "750\n".
         struct stat st {};
         ASSERT_EQ(::stat(s.path("a/tool").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0750u);
     },
     {},
     {},
     {"a/tool"}},
    {"old_shared_copy_goes_with_its_last_line",
     [](const Scratch& s) {
         // One copy s named by two lines and no records, so both lines take s by their file name.
         s.seed_old_folder("s", "shared", {"a/s", "b/s"});
     },
     [](const Scratch& s, const auto& listed) {
         // While the second line still maps to s, deleting the first must keep the copy; only the
         // delete of the last line naming it removes it.
         EXPECT_TRUE(s.store().delete_entry(listed[0]));
         EXPECT_EQ(s.copies(), std::set<std::string>{"s"}) << "the other line still names it";
         EXPECT_TRUE(s.store().delete_entry(listed[1]));
     },
     {},
     {},
     {}},
    {"old_and_new_copies_of_one_name_side_by_side",
     [](const Scratch& s) {
         // The old copy s is already present, so moving b/s makes s.1; its record ties it to b/s,
         // and restoring it leaves a/s with s.
         s.seed_old_folder("s", "a/s", {"a/s"});
         s.quarantine("b/s");
     },
     [](const Scratch& s, const auto& listed) {
         EXPECT_EQ(listed[1].copy, s.store().folder() + "/s.1");
         EXPECT_EQ(s.store().restore_entry(listed[1]), "restored");
     },
     {"a/s"},
     {"s"},
     {"b/s"}},
};

class EntryOperation : public ::testing::TestWithParam<OperationRow> {};

TEST_P(EntryOperation, ActsOnItsOwnEntryOnly) {
    const OperationRow& row = GetParam();
    // A fresh data root for each row; the listing passed to act is taken once, right after seed.
    const Scratch scratch;
    row.seed(scratch);
    row.act(scratch, scratch.store().entries());

    // The expected index is the row's paths, each ending in CR LF; an empty row means zero bytes.
    std::string index;
    for (const auto& line : row.index_after) index += scratch.path(line) + "\r\n";
    EXPECT_EQ(scratch.index_bytes(), index);
    EXPECT_EQ(scratch.copies(), row.copies_after);
    // A file back at its place holds its relative path, as Scratch::quarantine wrote it.
    for (const auto& back : row.back_after) EXPECT_EQ(read_file(scratch.path(back)), back) << back;
}

INSTANTIATE_TEST_SUITE_P(Quarantine, EntryOperation, ::testing::ValuesIn(kOperationRows), test_support::RowName());

// No quarantine folder and no index under the root: entries() must throw a system_error whose text
// contains check_in.txt.
TEST(EntryListing, MissingIndexIsAnErrorNamingIt) {
    const test_support::TempDir root;
    try {
        quarantine::QuarantineStore(root.path()).entries();
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("check_in.txt"), std::string::npos) << error.what();
    }
}

}  // namespace
