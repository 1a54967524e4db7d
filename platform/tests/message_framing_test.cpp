// The wire format: markers, how texts are cut into packets, and how packets join into texts.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/message_framing.h"
#include "platform/tests/message_test_support.h"
#include "test_support/test_support.h"

namespace {

using platform::FrameJoiner;
using platform::kFrameEnd;
using platform::kFrameStart;
using Step = FrameJoiner::Step;

// Concatenates the packets with no framing logic at all, so a test can check that the data packets
// alone rebuild the text without relying on FrameJoiner.
std::string joined(const std::vector<std::string_view>& packets) {
    std::string text;
    for (const auto packet : packets) text += packet;
    return text;
}

// Feeds packets in order; the text of the one kMessage, or a failure.
::testing::AssertionResult joins_to(const std::vector<std::string_view>& packets, const std::string& expected) {
    // A fresh joiner per call keeps state from earlier cases out. Every packet but the last must
    // report kIncomplete and the last must report kMessage. For example, {start, "ab", end} must
    // give kIncomplete, kIncomplete, kMessage, and a single unframed packet must give kMessage at
    // once.
    FrameJoiner joiner;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Step step = joiner.push(packets[i]);
        const Step wanted = i + 1 == packets.size() ? Step::kMessage : Step::kIncomplete;
        if (step != wanted) return ::testing::AssertionFailure() << "packet " << i;
    }
    // take() is reached only after the final packet reported kMessage, so a text is ready to be
    // taken.
    if (joiner.take() != expected) return ::testing::AssertionFailure() << "wrong text";
    return ::testing::AssertionSuccess();
}

// Compares the library's markers with constants the test support keeps on its own, so a change on
// either side shows up here.
TEST(FrameMarkers, AreLengthSixteenMagicKindMagic) {
    EXPECT_EQ(kFrameStart, message_test::kStartMarker);
    EXPECT_EQ(kFrameEnd, message_test::kEndMarker);
}

// Sizes around the single-packet limit (65,534) and the chunk size.
struct SplitRow {
    const char* name;
    // Length of the text that message_test::pattern builds for this row.
    std::size_t size;
    // Whether frame_packets must wrap the data in start and end markers.
    bool framed;
    // Expected sizes of the data packets, with the markers excluded; an unframed row has just one.
    std::vector<std::size_t> data_packets;
};
// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const SplitRow& row, std::ostream* out) {
    *out << row.name;
}

// 15 full chunks of 65,534 bytes come to 983,010, which leaves 1,000,000 - 983,010 = 16,990 bytes
// for the last chunk.
std::vector<std::size_t> million_chunks() {
    std::vector<std::size_t> sizes(15, 65'534);
    sizes.push_back(1'000'000 - 15 * 65'534);
    return sizes;
}

// An empty text still goes as one packet of size 0. 65,534 bytes is the largest text sent
// unframed, and one byte more becomes start, 65,534, 1, end.
const SplitRow kSplitRows[] = {
    {"empty", 0, false, {0}},
    {"one_byte", 1, false, {1}},
    {"largest_single_packet", 65'534, false, {65'534}},
    {"smallest_framed", 65'535, true, {65'534, 1}},
    {"framed_plus_two", 65'536, true, {65'534, 2}},
    {"two_full_chunks", 131'068, true, {65'534, 65'534}},
    {"two_full_chunks_and_one", 131'069, true, {65'534, 65'534, 1}},
    {"one_million", 1'000'000, true, million_chunks()},
};

class FramePacketsOfSize : public ::testing::TestWithParam<SplitRow> {};

TEST_P(FramePacketsOfSize, CutIntoTheseSizesAndJoinBack) {
    const SplitRow& row = GetParam();
    const std::string text = message_test::pattern(row.size);
    auto packets = platform::frame_packets(text);
    // A framed result must begin with the start marker and end with the end marker, so it holds at
    // least two packets.
    if (row.framed) {
        ASSERT_GE(packets.size(), 2u);
        EXPECT_EQ(packets.front(), kFrameStart);
        EXPECT_EQ(packets.back(), kFrameEnd);
    }
    EXPECT_TRUE(joins_to(packets, text));
    // Drops the two markers so that only the data packet sizes are compared with the row.
    if (row.framed) packets = {packets.begin() + 1, packets.end() - 1};
    std::vector<std::size_t> sizes;
    sizes.reserve(packets.size());
    for (const auto packet : packets) sizes.push_back(packet.size());
    EXPECT_EQ(sizes, row.data_packets);
    EXPECT_EQ(joined(packets), text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FramePacketsOfSize, ::testing::ValuesIn(kSplitRows), test_support::RowName());

// A data packet equal to a marker would read as framing, so such pieces go as two.
TEST(FramePackets, NoDataPacketEverEqualsAMarker) {
    // The text is 65,534 bytes followed by the 16-byte end marker. Cutting it naively at 65,534
    // would leave a last chunk equal to kFrameEnd.
    const std::string tail_is_marker = message_test::pattern(65'534) + std::string(kFrameEnd);
    // A marker on its own fits in one packet, but sent that way it would be read as framing, so
    // even these short texts must come out framed.
    for (const std::string& text : {std::string(kFrameStart), std::string(kFrameEnd), tail_is_marker}) {
        const auto packets = platform::frame_packets(text);
        // At least four packets: start, the marker-equal piece sent as two, and end.
        ASSERT_GE(packets.size(), 4u);
        // Skips the first and last packets, which are the real markers.
        for (std::size_t i = 1; i + 1 < packets.size(); ++i) {
            EXPECT_NE(packets[i], kFrameStart) << i;
            EXPECT_NE(packets[i], kFrameEnd) << i;
        }
        EXPECT_TRUE(joins_to(packets, text));
    }
}

TEST(FrameJoiner, SixteenBytesDifferingFromAMarkerAnywhereAreData) {
    for (const auto marker : {kFrameStart, kFrameEnd}) {
        for (std::size_t at = 0; at < marker.size(); ++at) {
            std::string text(marker);
            // Flips one bit at position `at`, so the 16 bytes differ from the marker in that one
            // byte only. Such a text must join as plain data and go out as a single unframed
            // packet.
            text[at] = static_cast<char>(text[at] ^ 0x20);
            EXPECT_TRUE(joins_to({text}, text)) << at;
            EXPECT_EQ(platform::frame_packets(text).size(), 1u) << at;
        }
    }
}

// Every way of cutting a ten-byte text into chunks (each of the nine gaps cut or not).
TEST(FrameJoiner, JoinsEveryChunkingOfATextIntoTheWhole) {
    const std::string text = "0123456789";
    // A 10-byte text has 9 inner gaps, so cuts runs over all 2^9 = 512 masks. Bit gap-1 set means
    // a cut after byte gap-1. For example, cuts = 5 (bits 0 and 2) gives the pieces "0", "12",
    // "3456789".
    for (unsigned cuts = 0; cuts < (1u << (text.size() - 1)); ++cuts) {
        std::vector<std::string_view> packets{kFrameStart};
        std::size_t from = 0;
        for (std::size_t gap = 1; gap <= text.size(); ++gap) {
            // gap == text.size() always closes the last piece, whatever the mask.
            if (gap == text.size() || (cuts & (1u << (gap - 1)))) {
                // substr(from, gap - from) takes the bytes from `from` up to, but not including,
                // `gap`.
                packets.push_back(std::string_view(text).substr(from, gap - from));
                from = gap;
            }
        }
        packets.push_back(kFrameEnd);
        EXPECT_TRUE(joins_to(packets, text)) << "cuts " << cuts;
    }
}

TEST(FrameJoiner, EmptyFramesAndEmptyChunksAddNothing) {
    // An empty frame gives an empty text, and empty chunks inside a frame add no bytes.
    EXPECT_TRUE(joins_to({kFrameStart, kFrameEnd}, ""));
    EXPECT_TRUE(joins_to({kFrameStart, "", "ab", "", "c", "", kFrameEnd}, "abc"));
}

TEST(FrameJoiner, KeepsGoingAcrossMessagesOfEitherKind) {
    FrameJoiner joiner;
    // One joiner handles unframed and framed messages in turn. An empty packet outside a frame is
    // a complete empty message, while the same packet inside a frame would only be an empty chunk.
    const std::vector<std::pair<std::string_view, Step>> stream = {
        {"one", Step::kMessage},  {kFrameStart, Step::kIncomplete}, {"tw", Step::kIncomplete},
        {"o", Step::kIncomplete}, {kFrameEnd, Step::kMessage},      {"", Step::kMessage},
        {"three", Step::kMessage}};
    std::vector<std::string> texts;
    for (const auto& [packet, step] : stream) {
        ASSERT_EQ(joiner.push(packet), step) << packet;
        // take() comes right after each kMessage, before the next push.
        if (step == Step::kMessage) texts.push_back(joiner.take());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "", "three"}));
}

// Each sequence breaks at its last packet; nothing after it is accepted.
struct BrokenRow {
    const char* name;
    // The packet that must break the joiner is always the last one.
    std::vector<std::string> packets;
    // Largest joined text, in bytes, the joiner may accept.
    std::size_t limit;
};
void PrintTo(const BrokenRow& row, std::ostream* out) {
    *out << row.name;
}

// The default maximum is large enough that only the rows with a deliberate size fault break on
// size.
const std::size_t kNoLimit = platform::kDefaultMaxMessageBytes;
// With limit 10, both "one over" rows carry 11 bytes: 6 + 5 joined in a frame, or 11 in a single
// packet.
const BrokenRow kBrokenRows[] = {
    {"end_without_start", {std::string(kFrameEnd)}, kNoLimit},
    {"start_inside_a_frame", {std::string(kFrameStart), "ab", std::string(kFrameStart)}, kNoLimit},
    {"start_right_after_start", {std::string(kFrameStart), std::string(kFrameStart)}, kNoLimit},
    {"chunk_over_65534", {std::string(kFrameStart), std::string(65'535, 'x')}, kNoLimit},
    {"single_packet_over_65534", {std::string(65'535, 'x')}, kNoLimit},
    {"joined_text_one_over_the_limit", {std::string(kFrameStart), "123456", "78901"}, 10},
    {"single_packet_one_over_the_limit", {"12345678901"}, 10},
};

class JoinerBreaksOn : public ::testing::TestWithParam<BrokenRow> {};

TEST_P(JoinerBreaksOn, BreaksAtTheFaultAndStaysBroken) {
    const BrokenRow& row = GetParam();
    FrameJoiner joiner(row.limit);
    // No packet before the last may break, so the break is pinned to the packet the row means.
    for (std::size_t i = 0; i + 1 < row.packets.size(); ++i) ASSERT_NE(joiner.push(row.packets[i]), Step::kBroken) << i;
    EXPECT_EQ(joiner.push(row.packets.back()), Step::kBroken);
    // Breaking is sticky: even valid data is refused afterwards.
    EXPECT_EQ(joiner.push("fine"), Step::kBroken);
    // Nothing of the broken message can be taken.
    EXPECT_EQ(joiner.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Sequences, JoinerBreaksOn, ::testing::ValuesIn(kBrokenRows), test_support::RowName());

// Counterpart to the "one over" rows: 10 bytes under a limit of 10 passes, both as one packet and
// as 5 + 5 in a frame.
TEST(FrameJoiner, TextsExactlyAtTheLimitPass) {
    FrameJoiner joiner(10);
    EXPECT_EQ(joiner.push("1234567890"), Step::kMessage);
    EXPECT_EQ(joiner.take(), "1234567890");
    for (const std::string_view packet : {kFrameStart, std::string_view("12345"), std::string_view("67890")})
        EXPECT_EQ(joiner.push(packet), Step::kIncomplete);
    EXPECT_EQ(joiner.push(kFrameEnd), Step::kMessage);
    EXPECT_EQ(joiner.take(), "1234567890");
}

// A slow, plain joiner written from the rules alone; the real one must agree with it.
struct ReferenceJoiner {
    // Keeps the rules in one readable push. broken is sticky, inside is true between a start and
    // an end, and text holds the data gathered in the current frame.
    explicit ReferenceJoiner(std::size_t max) : limit(max) {}

    std::size_t limit;
    bool broken = false;
    bool inside = false;
    std::string text;

    // Returns the text when a message completes. It returns nullopt both when more packets are
    // needed and when the stream breaks; callers tell these apart through broken.
    std::optional<std::string> push(const std::string& packet) {
        if (broken) return std::nullopt;
        const bool start = packet == kFrameStart;
        const bool end = packet == kFrameEnd;
        // Only bytes gathered inside a frame count toward the limit. An unframed packet is checked
        // against the limit on its own.
        const std::size_t held = inside ? text.size() : 0;
        // Markers are exempt from the limit check. For example, with limit 100 and 80 bytes held,
        // a 40-byte chunk makes 120 > 100 and breaks the stream.
        if (packet.size() > 65'534 || (start && inside) || (end && !inside) ||
            (!start && !end && held + packet.size() > limit)) {
            broken = true;
            return std::nullopt;
        }
        if (start) {
            inside = true;
            // A new frame starts with an empty text.
            text.clear();
            return std::nullopt;
        }
        if (end) {
            inside = false;
            return text;
        }
        // Data outside a frame is a whole message by itself.
        if (!inside) return packet;
        text += packet;
        return std::nullopt;
    }
};

TEST(FrameJoiner, AgreesWithAPlainReferenceOnRandomStreams) {
    std::mt19937 random(20240601);  // fixed: every run checks the same streams
    // The alphabet covers both markers, an empty packet, and short data. Three 40-byte packets
    // exceed the limit of 100. The 65,534-byte packet fits the packet limit but not the text
    // limit, and the 65,535-byte one breaks the packet limit.
    const std::vector<std::string> alphabet = {
        std::string(kFrameStart), std::string(kFrameEnd),  "", "a", "bc", std::string(40, 'd'),
        std::string(65'534, 'e'), std::string(65'535, 'f')};
    for (int stream = 0; stream < 2'000; ++stream) {
        FrameJoiner joiner(100);
        ReferenceJoiner reference(100);
        // 2,000 streams of 12 packets each, checked step by step against the reference.
        for (int i = 0; i < 12; ++i) {
            const std::string& packet = alphabet[random() % alphabet.size()];
            const Step step = joiner.push(packet);
            const auto expected = reference.push(packet);
            // Breaking, message completion and the completed text must all match the reference at
            // every single step.
            ASSERT_EQ(step == Step::kBroken, reference.broken) << stream << ":" << i;
            ASSERT_EQ(step == Step::kMessage, expected.has_value()) << stream << ":" << i;
            if (expected) {
                ASSERT_EQ(joiner.take(), *expected) << stream << ":" << i;
            }
        }
    }
}

}  // namespace
