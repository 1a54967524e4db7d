// The copy's record and what a restore makes of it: the digest, the record's text, and the plan
// (refusal, owner, bits) for records of every kind and writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "companions/quarantine/src/copy_record.h"
#include "companions/quarantine/src/restore_plan.h"
#include "companions/quarantine/src/sha256.h"
#include "test_support/test_support.h"

namespace {

using quarantine::CopyContent;
using quarantine::CopyRecord;

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
    // Lengths 55, 56 and 64 test SHA-256 padding: 55 bytes plus padding and length fit one 64-byte
    // block, 56 spill into a second, and 64 fill one block before padding. The million bytes
    // stream across many blocks.
    const std::pair<std::string, const char*> rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [data, digest] : rows) EXPECT_EQ(quarantine::sha256_hex(data), digest) << data.size() << " bytes";
}

TEST(CopyRecordText, BothKindsReadBackAndDamageReadsAsNone) {
    // The fields in order are mode, owner uid, gid, path, moved time in nanoseconds, and the
    // content's size and digest.
    const CopyRecord whole{04755, 1000, 100, "/home/u/a b.exe", 1712345678123456789, {12, std::string(64, 'a')}};
    const std::string text = quarantine::format_copy_record(whole);
    EXPECT_EQ(text, "4755\npath /home/u/a b.exe\nowner 1000 100\nmoved 1712345678123456789\nsize 12\nsha256 " +
                        std::string(64, 'a') + "\n");
    const auto read = quarantine::parse_copy_record(text);
    ASSERT_TRUE(read && read->uid);
    EXPECT_EQ(*read->uid, 1000u);
    EXPECT_EQ(read->gid, 100u);
    EXPECT_EQ(read->content, whole.content);
    EXPECT_EQ(read->path, whole.path);
    EXPECT_EQ(read->moved_ns, whole.moved_ns);
    EXPECT_EQ(read->mode, 04755u);

    const auto mode_only = quarantine::parse_copy_record("755\n");
    ASSERT_TRUE(mode_only);
    EXPECT_FALSE(mode_only->uid);
    EXPECT_EQ(mode_only->mode, 0755u);

    // A record cut by a crash at any byte before its end must read as none.
    for (std::size_t size = 0; size < text.size(); ++size) {
        if (size == 5) continue;  // "4755\n": a whole record of the first kind
        EXPECT_FALSE(quarantine::parse_copy_record(text.substr(0, size))) << "cut at " << size;
    }
    // The digest here is not 64 lower-case hexadecimal digits.
    EXPECT_FALSE(quarantine::parse_copy_record("4755\npath /a\nowner 1 1\nmoved 1\nsize 12\nsha256 ABC\n"));
    // The path is relative, so the record is refused.
    EXPECT_FALSE(quarantine::parse_copy_record("4755\npath a\nowner 1 1\nmoved 1\nsize 12\nsha256 " +
                                               std::string(64, 'a') + "\n"));
    // 9 is no octal digit, so "19" is no mode.
    EXPECT_FALSE(quarantine::parse_copy_record("19\n"));
}

TEST(MeasureContent, SizeAndDigestOfTheWholeFile) {
    const test_support::TempDir dir;
    test_support::write_file(dir.file("f"), "abc");
    const platform::UniqueFd fd(::open(dir.file("f").c_str(), O_RDONLY));
    // Three bytes and the same digest as the "abc" row of the first test.
    EXPECT_EQ(quarantine::measure_content(fd.get()),
              (CopyContent{3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));
}

// One restore decision per row: the record (if any) and who wrote it, the copy's owner, the
// restoring account, and whether the copy still matches.
struct PlanRow {
    const char* name;
    bool has_record;
    CopyRecord record;
    // Becomes st_uid of the faked copy; `me` is the restoring account.
    uid_t copy_owner;
    uid_t me;
    // When false, the measured content keeps size 18 but has a different digest.
    bool content_matches;
    bool refused;
    mode_t mode;
    std::optional<quarantine::FileOwner> owner;
};
void PrintTo(const PlanRow& row, std::ostream* out) {
    *out << row.name;
}

const CopyContent kStored{18, std::string(64, 'b')};
// A whole record (uid set) storing kStored. Its writer is `written_by`, and only others_may_write
// defaults.
CopyRecord whole(mode_t mode, uid_t uid, gid_t gid, uid_t written_by, bool others_may_write = false) {
    return CopyRecord{mode, uid, gid, "/a", 0, kStored, written_by, others_may_write};
}
// No uid makes this a mode-only record, whose stored content plan_restore never compares.
CopyRecord mode_only(mode_t mode, uid_t written_by, bool others_may_write) {
    return CopyRecord{mode, std::nullopt, 0, {}, 0, {0, {}}, written_by, others_may_write};
}

// For example, in members_record_claiming_root the writer 1000 owns the copy, so the record
// vouches. Root restoring keeps the copy's owner {1000, 50} because the writer is neither root nor
// the recorded uid 0. The owner differs from 0 and the group from 0, so 06755 loses both set-id
// bits and becomes 0755.
const PlanRow kPlanRows[] = {
    {"no_record_takes_the_copys_bits", false, {}, 0, 0, true, false, 0644, quarantine::FileOwner{0, 50}},
    {"roots_record_gives_back_owner_and_setuid", true, whole(04755, 1000, 100, 0), 0, 0, true, false, 04755,
     quarantine::FileOwner{1000, 100}},
    {"changed_copy_is_refused", true, whole(0755, 0, 0, 0), 0, 0, false, true, 0755, quarantine::FileOwner{0, 0}},
    {"record_of_another_writer_is_refused", true, whole(0755, 0, 0, 1000), 0, 0, true, true, 0755,
     quarantine::FileOwner{0, 50}},
    {"record_others_may_write_is_refused", true, whole(0755, 0, 0, 0, true), 0, 0, true, true, 0755,
     quarantine::FileOwner{0, 0}},
    {"members_record_claiming_root_gets_no_root_and_no_setuid", true, whole(06755, 0, 0, 1000), 1000, 0, true, false,
     0755, quarantine::FileOwner{1000, 50}},
    {"members_own_entry_keeps_its_own_setuid", true, whole(04755, 1000, 50, 1000), 1000, 1000, true, false, 04755,
     std::nullopt},
    {"member_restoring_setgid_of_another_group_loses_it", true, whole(02755, 1000, 100, 1000), 1000, 1000, true, false,
     0755, std::nullopt},
    {"mode_only_record_of_the_owner_keeps_setuid", true, mode_only(04755, 0, false), 0, 0, true, false, 04755,
     quarantine::FileOwner{0, 50}},
    {"mode_only_record_others_may_write_loses_setid", true, mode_only(06755, 0, true), 0, 0, true, false, 0755,
     quarantine::FileOwner{0, 50}},
};

class RestorePlanRows : public ::testing::TestWithParam<PlanRow> {};

TEST_P(RestorePlanRows, DecideRefusalOwnerAndBits) {
    const PlanRow& row = GetParam();
    struct stat copy {};
    // Every copy is a regular file of 0644 in group 50, so rows without a record expect 0644 and
    // gid 50.
    copy.st_mode = S_IFREG | 0644;
    copy.st_uid = row.copy_owner;
    copy.st_gid = 50;
    const CopyContent measured = row.content_matches ? kStored : CopyContent{18, std::string(64, 'c')};
    // The measured content is passed for every row, including mode-only records, which
    // plan_restore does not check against it.
    const auto plan =
        quarantine::plan_restore(row.has_record ? std::optional(row.record) : std::nullopt, copy, measured, row.me);
    EXPECT_EQ(!plan.refusal.empty(), row.refused) << plan.refusal;
    // A refused plan's mode and owner are not compared.
    if (row.refused) return;
    EXPECT_EQ(plan.mode, row.mode);
    // The owner is set only when the restoring account is root.
    ASSERT_EQ(plan.owner.has_value(), row.owner.has_value());
    if (row.owner) {
        EXPECT_EQ(plan.owner->uid, row.owner->uid);
        EXPECT_EQ(plan.owner->gid, row.owner->gid);
    }
}

INSTANTIATE_TEST_SUITE_P(Restore, RestorePlanRows, ::testing::ValuesIn(kPlanRows), test_support::RowName());

}  // namespace
