// sigfuse as the update run starts it: no arguments, working folder Update/Database/ of a
// scratch data root, increments built there by the real vamsig. The merged databases are read
// back through the engine's own loading and lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/complete_load.h"
#include "engine/src/file_digest.h"
#include "engine/src/file_scan.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "engine/src/md5.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

using test_support::ProgramResult;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Runs argv with folder as its working folder, as ExecNewProcess starts a program.
ProgramResult run_in(const std::string& folder, const std::vector<std::string>& argv) {
    // With "sh" as $0, $1 is the folder: the shell changes into it, shifts it off, and exec
    // replaces the shell with argv, so the exit code and output are the program's own. A failed cd
    // ends the shell with non-zero status without starting the program.
    std::vector<std::string> command{"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder};
    command.insert(command.end(), argv.begin(), argv.end());
    return run_program(command);
}

class Sigfuse : public ::testing::Test {
protected:
    // Builds a scratch data root with the work folder two levels below it, three sample files and
    // both databases built through vamsig. Its old.ver has CRLF lines whose third line, 8, is the
    // installed version while no database.ver exists.
    void SetUp() override {
        std::filesystem::create_directories(work_folder());
        std::filesystem::create_directories(dir_.file("samples"));
        write_sample("kept.txt", "Sample the database detects before and after the update.\n");
        write_sample("withdrawn.txt", "Sample whose signature an increment withdraws.\n");
        write_sample("added.txt", "Sample whose signature an increment adds.\n");
        build_database("--sigs",
                       signature("Test.Kept", "kept.txt") + "\n" + signature("Test.Withdrawn", "withdrawn.txt"),
                       "signatures.vdb");
        build_database("--names", "Test.OldName=old-dropper.exe\n", "names.vdb");
        write_file(dir_.file("old.ver"), "5\r\nrelease\r\n8\r\n");
    }

    std::string work_folder() const { return dir_.file("Update/Database"); }
    std::string sample(const std::string& name) const { return dir_.file("samples/" + name); }

    void write_sample(const std::string& name, const std::string& content) { write_file(sample(name), content); }

    // "Name=md5" of a sample, as a list line.
    std::string signature(const std::string& detection, const std::string& sample_name) const {
        return detection + "=" + engine::content_key(*engine::digest_regular_file(sample(sample_name).c_str()));
    }

    void build_database(const char* kind, const std::string& list, const std::string& name) {
        // Both builders reuse list.txt in the data root, and each call overwrites it before
        // running vamsig.
        write_file(dir_.file("list.txt"), list);
        const auto built = run_program({VAMSIG_PATH, "build", kind, dir_.file("list.txt"), dir_.file(name)});
        // An ASSERT in a void helper returns only from the helper; the test goes on, but gtest has
        // recorded the failure.
        ASSERT_EQ(built.exit_code, 0) << built.err;
    }

    void write_increment(const std::string& file_name, const std::string& version, const std::string& list) {
        write_file(dir_.file("list.txt"), list);
        const auto built =
            run_program({VAMSIG_PATH, "increment", version, dir_.file("list.txt"), work_folder() + "/" + file_name});
        ASSERT_EQ(built.exit_code, 0) << built.err;
    }

    ProgramResult run_sigfuse() { return run_in(work_folder(), {SIGFUSE_PATH}); }
    std::string result() const { return read_file(work_folder() + "/sigfuse.result"); }

    // The detection for a path through the merged databases, as the scan server would answer.
    std::string detection(const std::string& path) const {
        // Both databases are loaded afresh on every call, so each lookup sees the files as they
        // are on disk at that moment.
        const auto signatures = engine::load_complete_database(dir_.file("signatures.vdb").c_str());
        const auto names = engine::load_complete_database(dir_.file("names.vdb").c_str());
        EXPECT_TRUE(signatures.database && names.database) << signatures.error << names.error;
        const auto scan = engine::scan_path(path.c_str(), signatures.database.get(), names.database.get());
        return scan.detection ? scan.detection : "";
    }

    // The data root's files sigfuse may change, by name.
    std::map<std::string, std::string> data_root_files() const {
        std::map<std::string, std::string> files;
        for (const char* name : {"signatures.vdb", "names.vdb", "database.ver", "old.ver"})
            if (::access(dir_.file(name).c_str(), F_OK) == 0) files[name] = read_file(dir_.file(name));
        return files;
    }

    // Increments 9 and 10 above the installed 8: 9 adds a signature, a name and a record that 10
    // withdraws again, and 10 withdraws a signature the database had. Merged in text order
    // ("10" before "9") the temporary record would stay.
    void write_two_increments() {
        write_increment("9.dat", "9",
                        "sig+ " + signature("Test.Added", "added.txt") + "\n" +
                            "name+ Test.NewName=new-dropper.com\n"
                            "sig+ Test.Temporary=0123456789abcdef0123456789abcdef\n");
        write_increment("10.dat", "10",
                        "sig- " + signature("Test.Withdrawn", "withdrawn.txt") + "\n" +
                            "sig- Test.Temporary=0123456789ABCDEF0123456789ABCDEF\n");
    }

    TempDir dir_;
};

TEST_F(Sigfuse, MergesNewerIncrementsInVersionOrderIntoBothDatabases) {
    write_two_increments();
    // 8.dat is at the installed version 8, so it is dropped, and its signature must not appear in
    // the merged database.
    write_increment("8.dat", "8", "sig+ Test.AlreadyMerged=11111111111111111111111111111111\n");
    const auto run = run_sigfuse();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(result(), "merged 10\n");
    EXPECT_EQ(read_file(dir_.file("database.ver")), "10\n");
    // old.ver stays as written while database.ver now holds 10, so a later run reads 10 from
    // database.ver.
    EXPECT_EQ(read_file(dir_.file("old.ver")), "5\r\nrelease\r\n8\r\n");  // the update run's file

    EXPECT_EQ(detection(sample("kept.txt")), "Test.Kept");
    EXPECT_EQ(detection(sample("added.txt")), "Test.Added");
    // Increment 10 withdrew this sample's signature, so the scan finds nothing.
    EXPECT_EQ(detection(sample("withdrawn.txt")), "");
    write_sample("new-dropper.com", "any content\n");
    // This is found by file name alone; the content written is arbitrary.
    EXPECT_EQ(detection(sample("new-dropper.com")), "Test.NewName");
    const auto dump = run_program({VAMSIG_PATH, "dump", dir_.file("signatures.vdb")});
    // Increment 9 adds Test.Temporary in lower case and 10 withdraws it in upper case, so it is
    // absent only if the withdrawal matched across letter case.
    EXPECT_EQ(dump.out.find("Test.Temporary"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("Test.AlreadyMerged"), std::string::npos) << dump.out;
}

TEST_F(Sigfuse, NothingNewerLeavesTheDatabasesAndReportsTheInstalledVersion) {
    // database.ver at 10 takes precedence over old.ver's 8, so 9.dat and 10.dat are both at or
    // below the installed version.
    write_file(dir_.file("database.ver"), "10\n");
    write_two_increments();
    const auto before = data_root_files();
    const auto run = run_sigfuse();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(result(), "merged 10\n");
    EXPECT_EQ(data_root_files(), before);
}

TEST_F(Sigfuse, MergingAgainAfterACrashBetweenTheRenamesAddsNothing) {
    // This snapshot is taken before any increment is written, when only SetUp's files exist;
    // names.vdb is restored from it below.
    const auto before = data_root_files();
    write_two_increments();
    ASSERT_EQ(run_sigfuse().exit_code, 0);
    const auto merged_once = data_root_files();
    // A crash after the signatures were renamed into place, before the names and the version:
    write_file(dir_.file("names.vdb"), before.at("names.vdb"));
    // Without database.ver the installed version falls back to old.ver's 8, so both increments are
    // merged again onto the already merged signatures.
    std::filesystem::remove(dir_.file("database.ver"));
    const auto run = run_sigfuse();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(result(), "merged 10\n");
    // The second merge must reproduce the first run's files exactly, database.ver included.
    EXPECT_EQ(data_root_files(), merged_once);
}

// A change line that reads well, so that a damaged line after it is not the first.
std::string good_change_line() {
    const engine::LineCipher cipher(engine::database_key());
    return "sig- " + engine::encode_line("Test.Gone=0123456789abcdef0123456789abcdef", cipher);
}

TEST_F(Sigfuse, WaitsForARunHoldingTheLockAndWritesItsResultAfterIt) {
    write_two_increments();
    // This is the same lock file that sigfuse opens; the test locks it, so sigfuse's flock blocks.
    const int lock = ::open((work_folder() + "/sigfuse.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child runs this. If chdir or execl fails, _exit ends it without the forked
        // copy's exit handlers or gtest teardown.
        if (::chdir(work_folder().c_str()) == 0) ::execl(SIGFUSE_PATH, SIGFUSE_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Without the lock the merge would be done well within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(std::filesystem::exists(work_folder() + "/sigfuse.result"));
    // Neither the result nor the version record exists yet, so the merge has not run while the
    // lock is held. The child's inherited descriptor closed at execl through O_CLOEXEC, so the
    // close below releases the lock.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("database.ver")));
    ::close(lock);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(result(), "merged 10\n");
}

struct BadIncrementCase {
    const char* name;
    const char* file_name;
    std::string content;  // of the file, replacing increment 10
    std::string reason;   // part of the result's second line
};

const BadIncrementCase kBadIncrements[] = {
    {"damaged_database_line", "10.dat", "VARNOLEX INCREMENT 10\r\n" + good_change_line() + "\r\nsig+ %%%%\r\n",
     "10.dat: line 3: "},
    {"unknown_change", "10.dat", "VARNOLEX INCREMENT 10\r\nadd AAAAAAAAAAA=\r\n",
     "10.dat: line 2: the line does not start"},
    {"empty_file_of_a_failed_download", "10.dat", "", "10.dat: line 1: the file is empty"},
    {"error_page_instead_of_an_increment", "10.dat", "<html>Not Found</html>\n", "10.dat: line 1: the first line"},
    {"header_of_another_version", "10.dat", "VARNOLEX INCREMENT 11\r\n",
     "10.dat: line 1: the header names increment 11"},
    {"missing_increment", "11.dat", "VARNOLEX INCREMENT 11\r\n", "increment 10 (10.dat) is missing before 11.dat"},
    {"two_files_of_one_version", "09.dat", "VARNOLEX INCREMENT 9\r\n", "09.dat and 9.dat are both increment 9"},
};

// This inherits the whole fixture, so each row starts from the same scratch data root.
class SigfuseBadIncrement : public Sigfuse, public ::testing::WithParamInterface<BadIncrementCase> {};

TEST_P(SigfuseBadIncrement, LeavesEveryDatabaseAsItWasAndReportsFileLineAndReason) {
    const auto& row = GetParam();
    write_two_increments();
    std::filesystem::remove(work_folder() + "/10.dat");
    write_file(work_folder() + "/" + row.file_name, row.content);
    const auto before = data_root_files();
    const auto run = run_sigfuse();
    EXPECT_EQ(run.exit_code, 1);
    // Every data root file must be byte for byte as before, since each bad file is found while
    // reading, before any write.
    EXPECT_EQ(data_root_files(), before);
    const std::string text = result();
    ASSERT_TRUE(text.starts_with("failed\n")) << text;
    EXPECT_NE(text.find(row.reason), std::string::npos) << text;
    // There must be exactly two newlines, one ending the "failed" line and one ending the reason,
    // with any newline inside the reason escaped.
    EXPECT_TRUE(text.ends_with("\n") && std::count(text.begin(), text.end(), '\n') == 2) << text;
    // The same reason must also reach the program's standard error through its log line.
    EXPECT_NE(run.err.find(row.reason), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, SigfuseBadIncrement, ::testing::ValuesIn(kBadIncrements), test_support::RowName());

TEST_F(Sigfuse, ADamagedDatabaseIsNotWrittenOver) {
    write_two_increments();
    // An unreadable line is appended to names.vdb. signatures.vdb would change, yet it must not be
    // written, because names.vdb is read and fails before the write loop.
    write_file(dir_.file("names.vdb"), read_file(dir_.file("names.vdb")) + "%%%%\r\n");
    const auto before = data_root_files();
    EXPECT_EQ(run_sigfuse().exit_code, 1);
    EXPECT_EQ(data_root_files(), before);
    EXPECT_NE(result().find("names.vdb: line 2: "), std::string::npos) << result();
}

// Administrators share the data root: the lock file one of them left (created under a umask of
// 022, so not writable by the group) must not keep the next one from merging.
TEST_F(Sigfuse, ALockFileAnotherAdministratorLeftDoesNotStopTheMerge) {
    // Root is needed to change owners and then run sigfuse as an unprivileged user.
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to run as nobody";
    write_two_increments();
    // lchown hands every entry to that user without following links; the data root folder itself
    // is changed below, since the iterator does not list it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
    const std::string lock = work_folder() + "/sigfuse.lock";
    write_file(lock, "");
    // A root-owned file with mode 0644 gives the unprivileged user read access only. sigfuse's
    // read-write open then fails with EACCES, and it must lock through a read-only descriptor.
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);  // root's, as another user's would be

    const int status = test_support::run_as_unprivileged([&] { return run_sigfuse().exit_code; });
    EXPECT_EQ(status, 0) << result();
    EXPECT_EQ(result(), "merged 10\n");
    EXPECT_EQ(detection(sample("added.txt")), "Test.Added");
}

TEST_F(Sigfuse, ADataRootItMayNotWriteFailsWithEveryFileAsItWas) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to run as nobody";
    write_two_increments();
    // The data root stays root's and is not writable by others, while Update and the work folder
    // go to the unprivileged user. The lock and the result can be written, but no database can be
    // replaced.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir_.file("Update").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(work_folder().c_str(), 65534, 65534), 0);
    const auto before = data_root_files();
    const int status = test_support::run_as_unprivileged([&] { return run_sigfuse().exit_code; });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(data_root_files(), before);
    // The signature database is written first, so its replacement fails first, and the message
    // carries the absolute path from resolving the data root.
    EXPECT_EQ(result(), "failed\n" + dir_.file("signatures.vdb") + ": Permission denied\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
