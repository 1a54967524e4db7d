// Reading the remediation database: what it accepts, and that every fault rejects the whole
// file with the line that holds it.
#include <gtest/gtest.h>

#include <string>

#include "companions/cleaner/src/database_file.h"
#include "companions/cleaner/src/remedy_book.h"
#include "test_support/test_support.h"

namespace {

using cleaner::BadDatabase;
using cleaner::Step;
using cleaner::StepKind;

TEST(RemedyBook, ReadsBlocksStepsCommentsAndLineEnds) {
    // Accepted here: CRLF line ends, tab indentation, trailing spaces cut from a value, comment
    // lines inside a block, spaces inside a threat name and inside a value, and a step at column 0
    // that still belongs to the threat above it.
    const auto book = cleaner::parse_remedy_book(
        "# comment\r\n"
        "\n"
        "threat Trojan.Linux.Example\r\n"
        "  process /usr/local/bin/example-miner\r\n"
        "\tfile ~/.cache/example/drop.bin  \n"
        "  # a comment inside a block\n"
        "  autostart example-updater.desktop\n"
        "threat Name With  Spaces\n"
        "file /var/tmp/with space.bin\n");
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book.at("Trojan.Linux.Example").steps,
              (std::vector<Step>{{StepKind::Process, "/usr/local/bin/example-miner"},
                                 {StepKind::File, "~/.cache/example/drop.bin"},
                                 {StepKind::Autostart, "example-updater.desktop"}}));
    EXPECT_EQ(book.at("Name With  Spaces").steps, (std::vector<Step>{{StepKind::File, "/var/tmp/with space.bin"}}));
    // Empty text and comment-only text give an empty book, while a threat with no steps is a
    // fault.
    EXPECT_TRUE(cleaner::parse_remedy_book("").empty());
    EXPECT_TRUE(cleaner::parse_remedy_book("# nothing but comments\n\n").empty());
}

// line is 1-based: the line the error must name.
struct FaultRow {
    const char* name;
    const char* text;
    std::size_t line;
};
// Rows are printed by name in test output rather than as raw bytes.
void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

// Each of these must reject the whole database; `line` is the one the message names.
const FaultRow kFaultRows[] = {
    {"step_before_any_threat", "file /tmp/x\n", 1},
    {"unknown_keyword", "threat A\n  delete /tmp/x\n", 2},
    {"keyword_letter_case", "threat A\n  File /tmp/x\n", 2},
    {"threat_without_name", "threat\n  file /tmp/x\n", 1},
    {"threat_without_steps", "threat A\nthreat B\n  file /tmp/x\n", 1},
    {"last_threat_without_steps", "threat A\n  file /tmp/x\n\nthreat B\n", 4},
    {"same_threat_twice", "threat A\n  file /tmp/x\nthreat A\n  file /tmp/y\n", 3},
    {"step_without_value", "threat A\n  file\n", 2},
    {"relative_path", "threat A\n  file tmp/x\n", 2},
    {"parent_component", "threat A\n  file ~/../other/.bashrc\n", 2},
    {"dot_component", "threat A\n  file /tmp/./x\n", 2},
    {"empty_component", "threat A\n  file /tmp//x\n", 2},
    {"trailing_slash", "threat A\n  file /tmp/x/\n", 2},
    {"root_alone", "threat A\n  file /\n", 2},
    {"home_alone", "threat A\n  file ~/\n", 2},
    {"other_users_home", "threat A\n  file ~root/.profile\n", 2},
    {"process_relative", "threat A\n  process miner\n", 2},
    {"autostart_with_folder", "threat A\n  autostart ../../etc/x.desktop\n", 2},
    {"autostart_not_desktop", "threat A\n  autostart x.sh\n", 2},
    {"autostart_hidden", "threat A\n  autostart .x.desktop\n", 2},
    {"autostart_bare_suffix", "threat A\n  autostart .desktop\n", 2},
    {"lone_carriage_return", "threat A\n  file /tmp/x\r  file /etc/passwd\n", 2},
};

class RemedyBookFault : public ::testing::TestWithParam<FaultRow> {};

// rfind(prefix, 0) == 0 is a prefix test: what() must begin with "line N: ". For a threat without
// steps, N is the threat's own line, e.g. 4 in "last_threat_without_steps".
TEST_P(RemedyBookFault, RejectsTheDatabaseNamingTheLine) {
    try {
        cleaner::parse_remedy_book(GetParam().text);
        FAIL() << "accepted";
    } catch (const BadDatabase& bad) {
        EXPECT_EQ(bad.line(), GetParam().line) << bad.what();
        EXPECT_EQ(std::string(bad.what()).rfind("line " + std::to_string(GetParam().line) + ": ", 0), 0u) << bad.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RemedyBookFault, ::testing::ValuesIn(kFaultRows), test_support::RowName());

TEST(RemedyBook, NulByteOrOversizeRejectsTheFile) {
    // The explicit length of 24 keeps the embedded NUL and the "y" after it, which the C-string
    // constructor would cut off.
    EXPECT_THROW(cleaner::parse_remedy_book(std::string("threat A\n  file /tmp/x\0y\n", 24)), BadDatabase);
    // One byte past the limit, all '#': as comments these would be valid, so only the size can
    // reject the text.
    EXPECT_THROW(cleaner::parse_remedy_book(std::string(cleaner::kMaxDatabaseSize + 1, '#')), BadDatabase);
}

TEST(RemedyBookFile, OnlyARegularFileIsRead) {
    const test_support::TempDir dir;
    EXPECT_THROW(cleaner::read_remedy_book(dir.file("missing.db")), std::runtime_error);
    EXPECT_THROW(cleaner::read_remedy_book(dir.path()), std::runtime_error);
    // A plain open for reading of a FIFO that has no writer waits for one. The reader has to fail
    // here instead of hanging.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_THROW(cleaner::read_remedy_book(dir.file("fifo")), std::runtime_error);  // must not block
    test_support::write_file(dir.file("bad.db"), "threat A\n  wipe /\n");
    try {
        cleaner::read_remedy_book(dir.file("bad.db"));
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), dir.file("bad.db") + ": line 2: unknown keyword \"wipe\"");
    }
}

TEST(RemedyBookFile, DemonstrationDatabaseCoversBothDemonstrationDetections) {
    const auto book = cleaner::read_remedy_book(CLEANER_DEMO_DB);
    EXPECT_EQ(book.size(), 2u);
    EXPECT_TRUE(book.contains("Varnolex.Demo.ContentMatch"));
    ASSERT_TRUE(book.contains("Varnolex.Demo.NameMatch"));
    // The name-matching demonstration must include its autostart entry among its steps.
    const auto& steps = book.at("Varnolex.Demo.NameMatch").steps;
    EXPECT_NE(std::find(steps.begin(), steps.end(), Step{StepKind::Autostart, "varnolex-demo-dropper.desktop"}),
              steps.end());
    // Only places a demonstration owns: nothing outside the user's home but the entry name.
    for (const auto& [name, remedy] : book) {
        for (const auto& step : remedy.steps) {
            // Autostart steps hold a bare entry name, so only the other steps are required to
            // start with "~/".
            if (step.kind != StepKind::Autostart) {
                EXPECT_EQ(step.target.rfind("~/", 0), 0u) << step.target;
            }
        }
    }
}

}  // namespace
