// The boundary of the C-ABI exports: answers fit the caller's buffer, and nothing thrown inside
// ever leaves.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/c_abi_boundary.h"
#include "test_support/test_support.h"

namespace {

// Filler byte the buffer starts with, so each expected string shows exactly which bytes put_result
// wrote and which it left alone.
constexpr char kUntouched = '#';

// One put_result case: the answer text, the size the caller claims, and the whole buffer expected
// afterwards. The real buffer is four bytes, so size must stay at most 4.
struct BufferRow {
    const char* name;
    const char* text;
    std::size_t size;
    std::string expected;  // the whole buffer afterwards, kUntouched where nothing was written
};

// Cases around the bound. Size 0 writes nothing. Size 1 has room only for the terminating NUL.
// "abc" with size 3 keeps "ab" and a NUL. Size 4 fits "abc" and its NUL exactly. Shorter text
// leaves the tail bytes as kUntouched.
const BufferRow kBufferRows[] = {
    {"size_zero_receives_nothing", "restored", 0, "####"},
    {"size_one_holds_only_the_end", "restored", 1, std::string("\0###", 4)},
    {"one_byte_short_is_cut", "abc", 3, std::string("ab\0#", 4)},
    {"exact_fit", "abc", 4, std::string("abc\0", 4)},
    {"room_to_spare", "ab", 4, std::string("ab\0#", 4)},
    {"empty_answer", "", 4, std::string("\0###", 4)},
};

class PutResult : public ::testing::TestWithParam<BufferRow> {};

TEST_P(PutResult, FillsNoMoreThanTheCallerGaveAndEndsWithNul) {
    const BufferRow& row = GetParam();
    // Four kUntouched bytes, the same length as every expected string, so any write past the
    // claimed size shows up in the comparison.
    std::string buffer(4, kUntouched);
    platform::put_result(row.text, buffer.data(), row.size);
    EXPECT_EQ(buffer, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PutResult, ::testing::ValuesIn(kBufferRows), test_support::RowName{});

// There is no EXPECT here. The test passes if the call returns without crashing.
TEST(PutResult, NullBufferReceivesNothing) {
    platform::put_result("restored", nullptr, 16);  // must not write through the null pointer
}

// What act does: return, throw a std::exception subclass, or throw a value that is not an
// exception at all.
enum class Outcome { kReturns, kThrowsException, kThrowsOther };

void act(Outcome outcome) {
    if (outcome == Outcome::kThrowsException) throw std::runtime_error("disk full");
    if (outcome == Outcome::kThrowsOther) throw 42;
}

// One answer_guarded case: how the body and the failure answer each end, the text expected in the
// result buffer, and the reasons the failure answer should have received.
struct GuardRow {
    const char* name;
    Outcome body;
    Outcome failure_answer;
    const char* answer;
    std::vector<std::string> reasons;  // what the failure answer was given
};

// The failure answer receives the exception's message, or "unknown error" for anything else. If
// the failure answer throws too, the last-resort text is written. A body that returns never calls
// the failure answer.
const GuardRow kGuardRows[] = {
    {"body_answers", Outcome::kReturns, Outcome::kReturns, "exists", {}},
    {"exception_becomes_the_failure_answer",
     Outcome::kThrowsException,
     Outcome::kReturns,
     "failed: disk full",
     {"disk full"}},
    {"anything_else_is_an_unknown_error",
     Outcome::kThrowsOther,
     Outcome::kReturns,
     "failed: unknown error",
     {"unknown error"}},
    {"failure_answer_throwing_leaves_the_last_resort",
     Outcome::kThrowsException,
     Outcome::kThrowsException,
     "last resort",
     {"disk full"}},
    {"failure_answer_throwing_anything_leaves_the_last_resort",
     Outcome::kThrowsOther,
     Outcome::kThrowsOther,
     "last resort",
     {"unknown error"}},
};

class AnswerGuarded : public ::testing::TestWithParam<GuardRow> {};

TEST_P(AnswerGuarded, AlwaysAnswersAndNeverThrows) {
    const GuardRow& row = GetParam();
    std::vector<std::string> reasons;
    // Starts non-empty, so a call that wrote nothing would fail the EXPECT_STREQ below.
    char result[64] = "stale";
    const auto body = [&] {
        act(row.body);
        return std::string("exists");
    };
    // Records each reason before it may throw, so the test can check the reason even in rows where
    // the failure answer itself fails.
    const auto failure_answer = [&](std::string_view reason) {
        reasons.emplace_back(reason);
        act(row.failure_answer);
        return "failed: " + std::string(reason);
    };
    platform::answer_guarded(result, sizeof result, body, failure_answer, "last resort");
    EXPECT_STREQ(result, row.answer);
    EXPECT_EQ(reasons, row.reasons);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, AnswerGuarded, ::testing::ValuesIn(kGuardRows), test_support::RowName{});

// run_guarded yields true only when the body returns. The third call throws a char, and its
// reporter throws too, yet false still comes back and nothing escapes. Only the std::exception
// reason reaches `note`.
TEST(RunGuarded, TellsWhetherTheBodyReturned) {
    std::vector<std::string> reasons;
    const auto note = [&](std::string_view reason) { reasons.emplace_back(reason); };
    EXPECT_TRUE(platform::run_guarded([] {}, note));
    EXPECT_FALSE(platform::run_guarded([] { throw std::invalid_argument("no such remedy"); }, note));
    EXPECT_FALSE(platform::run_guarded([] { throw 'x'; }, [](std::string_view) { throw std::bad_alloc(); }));
    EXPECT_EQ(reasons, std::vector<std::string>{"no such remedy"});
}

}  // namespace
