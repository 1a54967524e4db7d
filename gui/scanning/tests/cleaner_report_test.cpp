// The cleaner's report read item by item: what counts as a remedy that ran, and the reason
// given when it did not.
#include <gtest/gtest.h>

#include "gui/scanning/cleaner_report.h"
#include "test_support/test_support.h"

namespace {

using scanning::read_cleaner_report;

// One case: its name, the report given to read_cleaner_report, and the expected cured flag and
// reason, where an empty reason means the verdict carries none.
struct ReportRow {
    const char* name;
    const char* report;
    bool cured;
    const char* reason;
};
// gtest prints a parameter through this PrintTo, so a failing row shows by its name rather than as
// raw field bytes.
void PrintTo(const ReportRow& row, std::ostream* out) {
    *out << row.name;
}

// The rows set the rule. Items are separated by "; ". A leading "removed" or "ended" cures unless
// a refused, failed or could-not-end item stands beside it, and then only those failing items form
// the reason. With nothing done, the whole report is the reason. A path that merely contains
// "removed" does not count, and an empty report gets a reason of its own.
const ReportRow kReportRows[] = {
    {"removed", "removed /h/a", true, ""},
    {"ended_one_process", "ended 1 process running /h/x", true, ""},
    {"neutral_items_beside_a_removal", "not found /h/a; removed /h/b; no process running /h/x", true, ""},
    {"only_neutral_items", "not found /h/a; no process running /h/x", false, "not found /h/a; no process running /h/x"},
    {"the_failures_are_the_reason",
     "removed /h/a; refused /h/b: not a regular file; failed /h/c: Read-only file system", false,
     "refused /h/b: not a regular file; failed /h/c: Read-only file system"},
    {"a_process_that_would_not_end", "could not end process 7 running /h/x: Operation not permitted", false,
     "could not end process 7 running /h/x: Operation not permitted"},
    {"refused_autostart", "refused autostart entry x.desktop: the caller's home is unknown", false,
     "refused autostart entry x.desktop: the caller's home is unknown"},
    {"a_path_merely_holding_a_done_word", "not found /h/removed x", false, "not found /h/removed x"},
    {"no_remedy", "no remedy known for \"X\"", false, "no remedy known for \"X\""},
    {"empty", "", false, "the cleaner reported nothing"},
};

class CleanerReportRows : public ::testing::TestWithParam<ReportRow> {};

// Both fields are compared, so a cured verdict must also come with an empty reason.
TEST_P(CleanerReportRows, CuredOnlyWhenTheRemedyRan) {
    const auto verdict = read_cleaner_report(GetParam().report);
    EXPECT_EQ(verdict.cured, GetParam().cured);
    EXPECT_EQ(verdict.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Rows, CleanerReportRows, ::testing::ValuesIn(kReportRows), test_support::RowName());

}  // namespace
