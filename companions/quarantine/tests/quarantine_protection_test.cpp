// The installed layout, where the data root belongs to a group of administrators: another member
// (uid 65534 here) must neither swap nor change what root quarantined, and a restore must notice
// a copy that is no longer the one it stored.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "companions/quarantine/tests/quarantine_fixture.h"

namespace {

using namespace quarantine_test;

class QuarantineProtection : public QuarantineAbi {
protected:
    void SetUp() override {
        QuarantineAbi::SetUp();
        if (!test_support::is_root()) GTEST_SKIP() << "a second account needs root";
        // root:members, group-writable, set-group-id: the package's data root.
        ASSERT_EQ(::chown(app_.c_str(), 0, kNobody), 0);
        ASSERT_EQ(::chmod(app_.c_str(), 02770), 0);
        tool_ = make_file(files_ + "/tool", "root's own program", 04755);
        ASSERT_EQ(move(tool_), copy_of("tool"));
    }

    // Root's restore gives back the program as it was, set-uid root included.
    void expect_restored_intact() const {
        EXPECT_EQ(restore(copy_of("tool"), tool_), "restored");
        EXPECT_EQ(read_file(tool_), "root's own program");
        EXPECT_EQ(mode_of(tool_), 04755u);
    }

    std::string tool_;
};

// Each row is one thing the other member tries with root's entry; it must fail (the row's
// function answers 0 when it succeeded).
struct AttackRow {
    const char* name;
    int (*attack)(const std::string& quarantine);
};
void PrintTo(const AttackRow& row, std::ostream* out) {
    *out << row.name;
}

int made_own_file(const std::string& path, const char* content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (fd < 0) return -1;
    const bool written = ::write(fd, content, std::strlen(content)) > 0;
    ::close(fd);
    return written ? 0 : -1;
}

const AttackRow kAttackRows[] = {
    {"swap_the_copy_for_own_program",
     [](const std::string& q) {
         return made_own_file(q + "/mine", "#!/bin/sh\nevil\n") == 0 &&
                        ::rename((q + "/mine").c_str(), (q + "/tool").c_str()) == 0
                    ? 0
                    : 1;
     }},
    {"remove_the_copy", [](const std::string& q) { return ::unlink((q + "/tool").c_str()) == 0 ? 0 : 1; }},
    {"read_the_copy",
     [](const std::string& q) {
         const int fd = ::open((q + "/tool").c_str(), O_RDONLY);
         return fd >= 0 ? 0 : 1;
     }},
    {"write_into_the_copy",
     [](const std::string& q) {
         const int fd = ::open((q + "/tool").c_str(), O_WRONLY);
         return fd >= 0 ? 0 : 1;
     }},
    {"swap_the_mode_record",
     [](const std::string& q) {
         const std::string modes = q + "/.varnolex-modes";
         return made_own_file(modes + "/mine", "6777\n") == 0 &&
                        ::rename((modes + "/mine").c_str(), (modes + "/tool").c_str()) == 0
                    ? 0
                    : 1;
     }},
    {"write_into_the_mode_record",
     [](const std::string& q) {
         const int fd = ::open((q + "/.varnolex-modes/tool").c_str(), O_WRONLY | O_TRUNC);
         return fd >= 0 && ::write(fd, "6777\n", 5) == 5 ? 0 : 1;
     }},
    {"remove_the_mode_record",
     [](const std::string& q) { return ::unlink((q + "/.varnolex-modes/tool").c_str()) == 0 ? 0 : 1; }},
};

class MemberAttack : public QuarantineProtection, public ::testing::WithParamInterface<AttackRow> {};

TEST_P(MemberAttack, FailsAndRootsRestoreStaysIntact) {
    const std::string quarantine = quarantine_;
    const auto attack = GetParam().attack;
    EXPECT_EQ(test_support::run_as_unprivileged([&] { return attack(quarantine); }), 1) << "the attack succeeded";
    expect_restored_intact();
}

INSTANTIATE_TEST_SUITE_P(Quarantine, MemberAttack, ::testing::ValuesIn(kAttackRows), test_support::RowName());

TEST_F(QuarantineProtection, MembersMayStillQuarantineTheirOwnFiles) {
    const std::string own = files_ + "/members";
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    const auto path = make_file(own + "/mine.exe", "member's", 0750);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(test_support::run_as_unprivileged([&] {
                  return drive({"move", path}).out == copy_of("mine.exe") ? 0 : 1;
              }),
              0);
    EXPECT_EQ(test_support::run_as_unprivileged([&] {
                  return drive({"restore", copy_of("mine.exe"), path}).out == "restored" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(read_file(path), "member's");
    EXPECT_EQ(mode_of(path), 0750u);
}

// A second member: another account of the members' group, beside nobody.
constexpr uid_t kSecondMember = 65533;
int run_as_second_member(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kSecondMember) != 0) ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 125) return -1;
    return WEXITSTATUS(status);
}

// Both are administrators of the shared quarantine, yet neither reads, removes nor renames a
// file the other quarantined.
TEST_F(QuarantineProtection, OneMembersCopyIsNoOtherMembersToReadOrRemove) {
    const std::string own = files_ + "/members";
    ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    const auto path = make_file(own + "/letter.doc", "member's private letter", 0644);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(test_support::run_as_unprivileged([&] {
                  return drive({"move", path}).out == copy_of("letter.doc") ? 0 : 1;
              }),
              0);
    EXPECT_EQ(mode_of(copy_of("letter.doc")), 0600u);
    EXPECT_EQ(owner_of(copy_of("letter.doc")), kNobody);
    EXPECT_NE(mode_of(quarantine_) & S_ISVTX, 0u) << "the shared folder is sticky";

    const std::string copy = copy_of("letter.doc");
    const std::string quarantine = quarantine_;
    const int done = run_as_second_member([&] {
        int succeeded = 0;
        const int fd = ::open(copy.c_str(), O_RDONLY);
        if (fd >= 0) succeeded |= 1;
        if (::rename(copy.c_str(), (quarantine + "/taken").c_str()) == 0) succeeded |= 2;
        if (::unlink(copy.c_str()) == 0) succeeded |= 4;
        return succeeded;
    });
    EXPECT_EQ(done, 0) << "1: read it, 2: renamed it, 4: removed it";
    EXPECT_EQ(test_support::run_as_unprivileged([&] {
                  return drive({"restore", copy_of("letter.doc"), path}).out == "restored" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(read_file(path), "member's private letter");
    EXPECT_EQ(mode_of(path), 0644u) << "the original bits come back from the record";
}

// A member's entry whose line was made to point into a folder of root's (the index is the
// group's to write): root's restore must not put the member's program there.
// Another account lays a link where the folder of a detected file was, leading to a folder of
// root's holding a file of the same name: that file is not quarantined. Root's own link leads on.
TEST_F(QuarantineProtection, AFolderReachedThroughAnotherAccountsLinkIsRefused) {
    ASSERT_EQ(::mkdir((files_ + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir((files_ + "/roots").c_str(), 0700), 0);
    const std::string guarded = make_file(files_ + "/roots/report.exe", "root's file", 0600);
    ASSERT_EQ(::symlink((files_ + "/roots").c_str(), (files_ + "/shared/box").c_str()), 0);
    ASSERT_EQ(::lchown((files_ + "/shared/box").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(move(files_ + "/shared/box/report.exe"), "-1");
    EXPECT_EQ(read_file(guarded), "root's file");

    ASSERT_EQ(::symlink((files_ + "/roots").c_str(), (files_ + "/own").c_str()), 0);
    EXPECT_EQ(move(files_ + "/own/report.exe"), copy_of("report.exe"));
}

TEST_F(QuarantineProtection, MembersCopyIsNotRestoredWhereTheMemberMayNotWrite) {
    const std::string own = files_ + "/members";
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    const auto path = make_file(own + "/cron-job", "* * * * * root evil", 0644);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(test_support::run_as_unprivileged([&] {
                  return drive({"move", path}).out == copy_of("cron-job") ? 0 : 1;
              }),
              0);
    const std::string roots = files_ + "/cron.d";
    ASSERT_EQ(::mkdir(roots.c_str(), 0755), 0);

    const auto answer = restore(copy_of("cron-job"), roots + "/cron-job");
    EXPECT_EQ(answer.rfind("not restored: ", 0), 0u) << answer;
    EXPECT_FALSE(exists(roots + "/cron-job"));
    EXPECT_EQ(restore(copy_of("cron-job"), path), "restored") << "its own folder is fine";
    EXPECT_EQ(read_file(path), "* * * * * root evil");
}

// What a member could do to a copy if the folder let them, done here by root: the restore must
// refuse it, keeping the copy.
struct TamperRow {
    const char* name;
    void (*tamper)(const std::string& copy);
};
void PrintTo(const TamperRow& row, std::ostream* out) {
    *out << row.name;
}
const TamperRow kTamperRows[] = {
    {"same_size_other_content", [](const std::string& c) { write_file(c, "root's own PROGRAM"); }},
    {"longer", [](const std::string& c) { write_file(c, "root's own program, and more"); }},
    {"now_the_members", [](const std::string& c) { ::chown(c.c_str(), kNobody, kNobody); }},
    {"replaced_by_an_equal_file_of_the_members",
     [](const std::string& c) {
         ::unlink(c.c_str());
         write_file(c, "root's own program");
         ::chown(c.c_str(), kNobody, kNobody);
     }},
};

class TamperedCopy : public QuarantineProtection, public ::testing::WithParamInterface<TamperRow> {};

TEST_P(TamperedCopy, IsNotRestored) {
    GetParam().tamper(copy_of("tool"));
    const std::string before = read_file(copy_of("tool"));
    const auto answer = restore(copy_of("tool"), tool_);
    EXPECT_EQ(answer.rfind("not restored: ", 0), 0u) << answer;
    EXPECT_FALSE(exists(tool_));
    EXPECT_EQ(read_file(copy_of("tool")), before);
}

INSTANTIATE_TEST_SUITE_P(Quarantine, TamperedCopy, ::testing::ValuesIn(kTamperRows), test_support::RowName());

}  // namespace
