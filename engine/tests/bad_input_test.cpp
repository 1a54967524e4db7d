// Bad input: random lines, files cut short and files with one damaged byte. Decoding and loading
// may fail only with the two documented errors, and a load keeps every line before the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/base64.h"
#include "engine/src/database.h"
#include "engine/src/db_writer.h"
#include "engine/src/errors.h"
#include "engine/src/line_cipher.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "test_support/test_support.h"

namespace engine {
namespace {

constexpr std::size_t kBlock = 8;

using Failure = std::pair<ErrorClass, std::string>;
const Failure kBadCharacter{ErrorClass::Exception, "Invalid Base64 Character"};
const Failure kBadFormat{ErrorClass::ECipherException, "Invalid file format"};

bool in_base64_range(char c) {
    return static_cast<unsigned char>(c) >= '+' && static_cast<unsigned char>(c) <= 'z';
}

// The byte count of a line of '+'..'z' characters by the documented Base64 rules: a group gives
// 1 byte when its third character is '=', 2 when only its fourth is; a trailing group of 2 or 3
// characters decodes as if padded.
std::size_t decoded_size(std::string_view line) {
    std::size_t size = 0, i = 0;
    for (; i + 4 <= line.size(); i += 4) size += line[i + 2] == '=' ? 1 : line[i + 3] == '=' ? 2 : 3;
    const std::size_t rest = line.size() - i;
    if (rest == 2) size += 1;
    if (rest == 3) size += line[i + 2] == '=' ? 1 : 2;
    return size;
}

// ---- random lines ---------------------------------------------------------------------------

enum class LineSource { FullByteRange, Base64Range, DamagedValidLine };
struct LineSourceCase {
    const char* name;
    LineSource source;
};
const LineSourceCase kLineSources[] = {
    {"full_byte_range", LineSource::FullByteRange},
    {"base64_range", LineSource::Base64Range},
    {"damaged_valid_line", LineSource::DamagedValidLine},
};
void PrintTo(const LineSourceCase& c, std::ostream* os) {
    *os << c.name;
}

class RandomLines : public ::testing::TestWithParam<LineSourceCase> {};

// Every line either decodes to the record its blocks hold or fails with the one documented
// error that fits it: a character outside '+'..'z', less than a block, or a count byte above 8.
TEST_P(RandomLines, DecodeOrFailWithTheDocumentedError) {
    const LineCipher cipher(database_key());
    std::mt19937 rng(20240611u + static_cast<unsigned>(GetParam().source));
    auto random_below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto in_range_char = [&] { return static_cast<char>('+' + random_below('z' - '+' + 1)); };
    std::size_t decoded = 0, bad_character = 0, bad_format = 0;

    for (int round = 0; round < 1500; ++round) {
        std::string line, original, clean;
        switch (GetParam().source) {
            case LineSource::FullByteRange:
                line.resize(random_below(201));
                for (char& c : line) c = static_cast<char>(rng());
                break;
            case LineSource::Base64Range:
                line.resize(random_below(201));
                for (char& c : line) c = in_range_char();
                break;
            case LineSource::DamagedValidLine: {
                original.resize(random_below(141));  // encodes to at most 192 characters
                for (char& c : original) c = static_cast<char>(rng());
                line = clean = encode_line(original, cipher);
                for (std::size_t n = random_below(3); n > 0; --n) line[random_below(line.size())] = in_range_char();
                break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", line \"" + line + "\"");

        std::string record = "stale";
        std::optional<Failure> failure;
        try {
            decode_line_into(line, cipher, record);
        } catch (const Exception& e) {
            failure = Failure{e.error_class(), e.what()};
        }

        if (!std::all_of(line.begin(), line.end(), in_base64_range)) {
            EXPECT_EQ(failure, kBadCharacter);
            ++bad_character;
            continue;
        }
        const std::size_t size = decoded_size(line);
        if (size < kBlock) {
            EXPECT_EQ(failure, kBadFormat);
            ++bad_format;
            continue;
        }
        const std::size_t blocks = size / kBlock;
        const std::string bytes = base64_decode(line);
        ASSERT_EQ(bytes.size(), size);
        std::string plain = bytes.substr(0, blocks * kBlock);
        for (std::size_t b = 0; b < blocks; ++b)
            cipher.transform_block(reinterpret_cast<std::uint8_t*>(plain.data()) + b * kBlock);
        const auto count = static_cast<unsigned char>(plain.back());
        if (count > kBlock) {
            EXPECT_EQ(failure, kBadFormat);
            ++bad_format;
            continue;
        }
        ASSERT_EQ(failure, std::nullopt);
        EXPECT_EQ(record, plain.substr(0, (blocks - 1) * kBlock + count));
        if (!clean.empty() && line == clean) {
            EXPECT_EQ(record, original);
        }
        ++decoded;
    }
    // Each source is meant to reach its outcomes; a generator gone wrong would starve them.
    switch (GetParam().source) {
        case LineSource::FullByteRange:
            EXPECT_GT(bad_character, 1000u);
            break;
        case LineSource::Base64Range:
            EXPECT_GT(bad_format, 1000u);
            break;
        case LineSource::DamagedValidLine:
            EXPECT_GT(decoded, 500u);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(, RandomLines, ::testing::ValuesIn(kLineSources), test_support::RowName());

// ---- damaged files --------------------------------------------------------------------------

// A valid file of 50 records, signature-like (32 hex digits) and name-like keys alternating.
// Keys are random and of one length per kind, so no damaged line can pass for another record.
struct SampleFile {
    std::vector<std::string> names, keys;
    std::string text;
    std::vector<std::size_t> line_start;  // one per line, then text.size()
    std::vector<std::size_t> text_end;    // where each line's Base64 ends, before its CR LF

    SampleFile() {
        std::mt19937 rng(77);
        auto pick = [&](std::string_view from, std::size_t n) {
            std::string out;
            for (; n > 0; --n) out += from[rng() % from.size()];
            return out;
        };
        std::set<std::string> seen;
        std::vector<std::string> records;
        for (std::size_t i = 0; i < 50; ++i) {
            names.push_back("Threat." + std::to_string(i) + std::string(i % kBlock, 'x'));
            std::string key;
            do {
                key = i % 2 == 0 ? pick("0123456789abcdefABCDEF", 32) : pick("abcdefghijklmnopqrstuvwxyz", 12) + ".exe";
            } while (!seen.insert(key).second);
            keys.push_back(key);
            records.push_back(names.back() + "=" + key);
        }
        text = encode_database(records);
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            line_start.push_back(at);
            text_end.push_back(text.find('\r', at));
        }
        line_start.push_back(text.size());
    }

    std::size_t line_count() const { return names.size(); }
    // The line whose bytes, CR LF included, hold offset at.
    std::size_t line_at(std::size_t at) const {
        return static_cast<std::size_t>(std::upper_bound(line_start.begin(), line_start.end(), at) -
                                        line_start.begin()) -
               1;
    }
};

const SampleFile& sample() {
    static const SampleFile file;
    return file;
}

struct Loaded {
    std::unique_ptr<Database> db;
    std::optional<Failure> failure;
};

Loaded load_bytes(const std::string& path, std::string_view bytes) {
    // A new file each time: rewriting one in place makes ext4 flush it at every close.
    std::remove(path.c_str());
    test_support::write_file(path, bytes);
    Loaded loaded;
    try {
        load_database(path.c_str(), loaded.db);
    } catch (const Exception& e) {
        loaded.failure = Failure{e.error_class(), e.what()};
    }
    return loaded;
}

// Lines 0..lines-1 of the sample are loaded: their names in order and their keys indexed.
void expect_first_lines_loaded(const Database& db, std::size_t lines) {
    ASSERT_GE(db.detection_names.size(), lines);
    for (std::size_t n = 0; n < lines; ++n) {
        EXPECT_EQ(db.detection_names.at(n), sample().names[n]) << "line " << n;
        IndexValue found = -1;
        EXPECT_TRUE(db.index->find(sample().keys[n], found)) << "line " << n;
        EXPECT_EQ(found, static_cast<IndexValue>(n)) << "line " << n;
    }
}

TEST(BadInputSample, LoadsWhole) {
    const SampleFile& file = sample();
    ASSERT_EQ(file.line_start.size(), file.line_count() + 1);
    test_support::TempDir dir;
    const Loaded loaded = load_bytes(dir.file("db"), file.text);
    EXPECT_EQ(loaded.failure, std::nullopt);
    ASSERT_TRUE(loaded.db);
    EXPECT_EQ(loaded.db->detection_names.size(), file.line_count());
    expect_first_lines_loaded(*loaded.db, file.line_count());
}

// Every prefix of the file: the lines whose Base64 is wholly inside are loaded; the line cut
// short, when any of it is there, is either refused as a bad format (only Base64 characters
// remain of it) or loaded as one more record.
TEST(BadInputTruncation, EveryPrefixKeepsItsWholeLines) {
    const SampleFile& file = sample();
    test_support::TempDir dir;
    const auto path = dir.file("db");
    for (std::size_t cut = 0; cut <= file.text.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(file.text.size()));
        const Loaded loaded = load_bytes(path, std::string_view(file.text).substr(0, cut));
        ASSERT_TRUE(loaded.db);
        const auto whole = static_cast<std::size_t>(
            std::count_if(file.text_end.begin(), file.text_end.end(), [&](std::size_t end) { return end <= cut; }));
        const bool part_of_next = whole < file.line_count() && cut > file.line_start[whole];
        if (!part_of_next) {
            EXPECT_EQ(loaded.failure, std::nullopt);
            EXPECT_EQ(loaded.db->detection_names.size(), whole);
        } else if (loaded.failure) {
            EXPECT_EQ(loaded.failure, kBadFormat);
            EXPECT_EQ(loaded.db->detection_names.size(), whole);
        } else {
            EXPECT_EQ(loaded.db->detection_names.size(), whole + 1);
        }
        expect_first_lines_loaded(*loaded.db, whole);
        if (::testing::Test::HasFailure()) break;  // one cut's report is enough
    }
}

// One byte replaced at seeded offsets, by a random value and by the bytes the file layer and
// the Base64 range treat specially. The lines before the damaged one always stay loaded; a
// byte outside '+'..'z' that is no line end or end mark fails the damaged line as a bad
// character.
TEST(BadInputCorruption, LinesBeforeTheDamageStayLoaded) {
    const SampleFile& file = sample();
    test_support::TempDir dir;
    const auto path = dir.file("db");
    std::mt19937 rng(4242);
    const std::string special = std::string("\n\r\x1A*{=", 6) + std::string("\0\xFF", 2);
    for (int round = 0; round < 150; ++round) {
        const std::size_t at = rng() % file.text.size();
        std::string values = special;
        values += static_cast<char>(rng());
        for (const char value : values) {
            if (value == file.text[at]) continue;
            SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(value)) + " at " + std::to_string(at));
            std::string damaged = file.text;
            damaged[at] = value;
            const Loaded loaded = load_bytes(path, damaged);
            ASSERT_TRUE(loaded.db);
            if (loaded.failure) {
                EXPECT_TRUE(loaded.failure == kBadCharacter || loaded.failure == kBadFormat) << loaded.failure->second;
            }
            // A damaged LF leaves the CR before it to end its line alone; the damage then opens
            // the next line.
            const std::size_t own_line = file.line_at(at);
            const bool after_cr = at == file.text_end[own_line] + 1;
            const std::size_t line = own_line + (after_cr ? 1 : 0);
            if (!in_base64_range(value) && value != '\n' && value != '\r' && value != '\x1A') {
                EXPECT_EQ(loaded.failure, kBadCharacter);
                EXPECT_EQ(loaded.db->detection_names.size(), line);
            }
            if (value == '\x1A' && (after_cr || at == file.line_start[own_line])) {  // an end mark opening a line
                EXPECT_EQ(loaded.failure, std::nullopt);
                EXPECT_EQ(loaded.db->detection_names.size(), line);
            }
            expect_first_lines_loaded(*loaded.db, line);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace engine
