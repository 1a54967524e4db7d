// A complete load hands out a database only when the whole file loaded.
#include "engine/src/complete_load.h"

#include <gtest/gtest.h>

#include "engine/src/db_writer.h"
#include "test_support/test_support.h"

namespace engine {
namespace {

// One row of the table: the bytes written as the database file, the record count expected when it
// loads, and the error text expected, where an empty string means the load must succeed.
struct LoadRow {
    const char* name;
    std::string content;
    std::size_t records;  // when loaded
    const char* error;    // empty when it loads
};

// The row with two good lines before a bad one expects no database at all, not the two lines read
// before the failure, which is the whole-or-none rule under test.
const LoadRow kLoadRows[] = {
    {"whole_file", encode_database({"A=1", "B=2"}), 2, ""},
    {"empty_file", "", 0, ""},
    {"failing_after_good_lines", encode_database({"A=1", "B=2"}) + "not base64!\r\n", 0, "Invalid Base64 Character"},
    {"not_a_database", "\x01\x02\r\n", 0, "Invalid Base64 Character"},
};

void PrintTo(const LoadRow& row, std::ostream* out) {
    *out << row.name;
}

class CompleteLoad : public ::testing::TestWithParam<LoadRow> {};

TEST_P(CompleteLoad, GivesTheWholeDatabaseOrNone) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("db.vdb"), GetParam().content);
    const auto load = load_complete_database(dir.file("db.vdb").c_str());
    EXPECT_EQ(load.error, GetParam().error);
    // An empty expected error is spotted by its first character, so only succeeding rows check the
    // record count.
    if (*GetParam().error == '\0') {
        ASSERT_NE(load.database, nullptr);
        EXPECT_EQ(load.database->detection_names.size(), GetParam().records);
    } else {
        EXPECT_EQ(load.database, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CompleteLoad, ::testing::ValuesIn(kLoadRows), test_support::RowName());

// Neither case has any content to read, and each is told apart by its own message.
TEST(CompleteLoadFailures, MissingFileAndNullPath) {
    test_support::TempDir dir;
    EXPECT_EQ(load_complete_database(dir.file("none.vdb").c_str()).error, "File not found");
    EXPECT_EQ(load_complete_database(nullptr).error, "Invalid filename");
}

}  // namespace
}  // namespace engine
