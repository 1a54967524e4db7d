// Renames that never replace, by renameat2 and by the hard-link fallback: what stands at the new
// name always survives, and a failure leaves the entry under its old name only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/rename_no_replace.h"
#include "test_support/permission_override.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::NoReplaceRename;
using test_support::read_file;
using test_support::write_file;

using RenameFunction = NoReplaceRename (*)(int, const char*, int, const char*);

struct Way {
    const char* name;
    RenameFunction rename;
    NoReplaceRename::Failure first_step;  // the step that reports a refusal
};

// renameat2 refuses at its rename step. The fallback refuses at the link step, before anything is
// unlinked.
const Way kWays[] = {
    {"renameat2", platform::rename_no_replace, NoReplaceRename::Failure::kRename},
    {"link_then_unlink", platform::link_then_unlink, NoReplaceRename::Failure::kLink},
};

enum class Source { kFile, kLink, kMissing };
// A dangling symlink at the target must still count as a taken name.
enum class Target { kFree, kFile, kDanglingLink };

struct RenameRow {
    const char* name;
    Source source;
    Target target;
    int error;  // 0: renamed
};

// Every row runs under both ways, and a refusal must give EEXIST or ENOENT whichever way is used.
const RenameRow kRenameRows[] = {
    {"file_to_free_name", Source::kFile, Target::kFree, 0},
    {"link_moves_as_a_link", Source::kLink, Target::kFree, 0},
    {"name_taken_by_a_file", Source::kFile, Target::kFile, EEXIST},
    {"name_taken_by_a_dangling_link", Source::kFile, Target::kDanglingLink, EEXIST},
    {"missing_source", Source::kMissing, Target::kFree, ENOENT},
};

// Two folders, "from" and "to", opened for the *at calls.
class Folders {
public:
    // Both folders are opened as directory descriptors, so the rename calls work relative to them.
    // O_CLOEXEC keeps the descriptors out of child processes.
    Folders() {
        fs::create_directory(dir_.file("from"));
        fs::create_directory(dir_.file("to"));
        from_ = ::open(dir_.file("from").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        to_ = ::open(dir_.file("to").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Folders() {
        ::close(from_);
        ::close(to_);
    }
    // Copying is deleted so that two objects never close the same descriptors.
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    int from() const { return from_; }
    int to() const { return to_; }
    std::string from_path(const char* name) const { return dir_.file("from/") + name; }
    std::string to_path(const char* name) const { return dir_.file("to/") + name; }
    std::string file(const char* name) const { return dir_.file(name); }

private:
    test_support::TempDir dir_;
    int from_ = -1;
    int to_ = -1;
};

// lstat does not follow links, so a dangling symlink counts as existing where
// std::filesystem::exists would say no.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class RenameNoReplace : public ::testing::TestWithParam<std::tuple<Way, RenameRow>> {};

TEST_P(RenameNoReplace, KeepsWhatStandsAtTheNewName) {
    const auto& [way, row] = GetParam();
    const Folders folders;
    const std::string source = folders.from_path("entry");
    const std::string target = folders.to_path("entry.blocked");
    if (row.source == Source::kFile) write_file(source, "moved");
    // The source is a symlink to a real file. After a rename the link itself must move, still
    // pointing at the same target, and that file must be left untouched.
    if (row.source == Source::kLink) {
        write_file(folders.file("elsewhere"), "pointed at");
        fs::create_symlink(folders.file("elsewhere"), source);
    }
    if (row.target == Target::kFile) write_file(target, "kept");
    if (row.target == Target::kDanglingLink) fs::create_symlink(folders.file("nothing"), target);

    // The names are relative to the two open folder descriptors.
    const NoReplaceRename result = way.rename(folders.from(), "entry", folders.to(), "entry.blocked");

    if (row.error == 0) {
        EXPECT_TRUE(result);
        EXPECT_EQ(result.failure, NoReplaceRename::Failure::kNone);
        EXPECT_FALSE(exists(source));
        if (row.source == Source::kLink) {
            EXPECT_EQ(fs::read_symlink(target), folders.file("elsewhere"));
            EXPECT_EQ(read_file(folders.file("elsewhere")), "pointed at");
        } else {
            EXPECT_EQ(read_file(target), "moved");
        }
        return;
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(result.failure, way.first_step);
    EXPECT_EQ(result.error, row.error) << std::strerror(result.error);
    // Only a file source is checked for survival, since a missing source has nothing left to keep.
    if (row.source == Source::kFile) {
        EXPECT_EQ(read_file(source), "moved");
    }
    if (row.target == Target::kFile) {
        EXPECT_EQ(read_file(target), "kept");
    } else if (row.target == Target::kDanglingLink) {
        EXPECT_EQ(fs::read_symlink(target), folders.file("nothing"));
    } else {
        EXPECT_FALSE(exists(target));
    }
}

// Joins the way and row names, for example "renameat2_file_to_free_name".
std::string case_name(const ::testing::TestParamInfo<std::tuple<Way, RenameRow>>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameNoReplace,
                         ::testing::Combine(::testing::ValuesIn(kWays), ::testing::ValuesIn(kRenameRows)), case_name);

// When the old name cannot be removed (its folder may not be written), the new name is taken
// away again: the entry never ends up under both names.
TEST(LinkThenUnlink, TakesTheNewNameBackWhenTheOldOneCannotGo) {
    const Folders folders;
    write_file(folders.from_path("entry"), "stays");
    ::fchmod(folders.from(), 0555);
    // Write permission was removed from the "from" folder, so the unlink fails. Root would pass
    // that check, so the test is skipped unless root's permission override can be dropped.
    const test_support::WithoutPermissionOverride as_any_user;
    if (test_support::is_root() && !as_any_user.active()) GTEST_SKIP() << "cannot give up root's permission override";

    // The link into "to" succeeds, and the unlink from the read-only "from" folder fails with
    // EACCES.
    const NoReplaceRename result = platform::link_then_unlink(folders.from(), "entry", folders.to(), "entry");

    EXPECT_EQ(result.failure, NoReplaceRename::Failure::kUnlink);
    EXPECT_EQ(result.error, EACCES) << std::strerror(result.error);
    EXPECT_EQ(read_file(folders.from_path("entry")), "stays");
    // The new name must be gone again, leaving the entry under its old name only.
    EXPECT_FALSE(exists(folders.to_path("entry")));
}

}  // namespace
