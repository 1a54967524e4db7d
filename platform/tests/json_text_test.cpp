#include "platform/json_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support/test_support.h"

namespace platform {
namespace {

// Raw bytes and their exact quoted form. Every row is also parsed back to check the round trip.
struct QuoteRow {
    const char* name;
    std::string text;
    std::string quoted;
};

const QuoteRow kQuoteRows[] = {
    {"plain", "/home/ann/a b.txt", "\"/home/ann/a b.txt\""},
    {"empty", "", "\"\""},
    {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    {"line_end_and_tab", "a\nb\tc", "\"a\\nb\\tc\""},
    {"carriage_return_nul_escape_del", std::string("\r\0\x1b\x7f", 4), "\"\\u000d\\u0000\\u001b\\u007f\""},
    {"utf8_kept", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\""},
    {"c1_control", "a\xC2\x9B", "\"a\\u009b\""},
    {"stray_bytes_as_low_surrogates", "a\x9B\xFF", "\"a\\udc9b\\udcff\""},
    {"encoded_surrogate_is_three_stray_bytes", "\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},
    {"cut_sequence", "\xE2\x82", "\"\\udce2\\udc82\""},
};

void PrintTo(const QuoteRow& row, std::ostream* out) {
    *out << row.name;
}

class JsonQuoting : public ::testing::TestWithParam<QuoteRow> {};

TEST_P(JsonQuoting, QuotesAndReadsBackTheSameBytes) {
    const std::string quoted = json_quoted(GetParam().text);
    EXPECT_EQ(quoted, GetParam().quoted);
    // Parsing the expected text back tests that parse_json reverses the very escapes json_quoted
    // produced.
    const auto value = parse_json(quoted);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind(), JsonValue::Kind::String);
    EXPECT_EQ(value->text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, JsonQuoting, ::testing::ValuesIn(kQuoteRows), test_support::RowName());

// "f" is a number without an integer value, so integer() gives nullopt. The escaped surrogate pair
// joins into one four-byte UTF-8 character. An absent member gives nullptr.
TEST(JsonReading, ReadsARecordOfEveryKind) {
    const auto value =
        parse_json(R"( {"n": -12, "f": 1.5e3, "ok": true, "no": false, "none": null, "list": [1, "two", []],)"
                   R"( "pair": "\ud83d\ude00", "esc": "\/\b\f\r"} )");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->member("n")->integer(), -12);
    EXPECT_EQ(value->member("f")->kind(), JsonValue::Kind::Number);
    EXPECT_EQ(value->member("f")->integer(), std::nullopt);
    EXPECT_TRUE(value->member("ok")->boolean());
    EXPECT_EQ(value->member("no")->kind(), JsonValue::Kind::Boolean);
    EXPECT_FALSE(value->member("no")->boolean());
    EXPECT_EQ(value->member("none")->kind(), JsonValue::Kind::Null);
    ASSERT_EQ(value->member("list")->items().size(), 3u);
    EXPECT_EQ(value->member("list")->items()[1].text(), "two");
    EXPECT_EQ(value->member("pair")->text(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(value->member("esc")->text(), "/\b\f\r");
    EXPECT_EQ(value->member("missing"), nullptr);
}

TEST(JsonReading, RefusesWhatIsNotOneWholeValue) {
    for (const char* text : {
             "",
             R"({"a": 1)",            // torn
             R"({"a": 1} {"b": 2})",  // two values
             R"({"a": "b)",           // torn inside a string
             R"({"a": 01x})",         // trailing bytes in a number
             R"(["\ud800"])",         // a high surrogate alone
             R"(["\udc12"])",         // a low surrogate that stands for no byte
             "[\"a\nb\"]",            // a raw line end in a string
             R"({"a" 1})",            // no colon
             R"([1,])",               // trailing comma
             R"(tru)",
         }) {
        EXPECT_FALSE(parse_json(text).has_value()) << text;
    }
    // 64 nested arrays parse and 65 do not, which pins the nesting limit at exactly 64.
    EXPECT_FALSE(parse_json(std::string(65, '[') + std::string(65, ']')).has_value());
    EXPECT_TRUE(parse_json(std::string(64, '[') + std::string(64, ']')).has_value());
}

// Any bytes at all, as a file name may hold them: quoted, they read back the same.
TEST(JsonQuotingRandom, EveryByteStringReadsBack) {
    // Fixed seed, so a failing string recurs on every run.
    std::mt19937 random(20261213);
    // Lengths 0 to 24 include the empty string, and every byte value from 0 to 255 can occur.
    std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
    for (int round = 0; round < 5000; ++round) {
        std::string text(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : text) c = static_cast<char>(byte(random));
        const auto value = parse_json(json_quoted(text));
        // ASSERT stops at the first failing string and prints its quoted form, where odd bytes are
        // readable.
        ASSERT_TRUE(value.has_value()) << json_quoted(text);
        ASSERT_EQ(value->text(), text) << json_quoted(text);
    }
}

// A record cut at any byte, as a crash leaves it, is refused rather than misread.
TEST(JsonReadingCut, EveryShorterPrefixIsRefused) {
    // The record mixes numbers, literals, nesting and every kind of escape, so the cuts land
    // inside each of them.
    const std::string record = R"({"a":[1,-2.5e3,true,null],"b":{"c":"\u00e9\ud83d\ude00\udcff"}})";
    ASSERT_TRUE(parse_json(record).has_value());
    // Starts at size 0, so the empty prefix must also be refused.
    for (std::size_t size = 0; size < record.size(); ++size)
        EXPECT_FALSE(parse_json(record.substr(0, size)).has_value()) << record.substr(0, size);
}

}  // namespace
}  // namespace platform
