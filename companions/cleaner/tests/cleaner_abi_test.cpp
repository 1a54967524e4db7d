// libcleaner.so through its exports, as the windowed program calls it: each case copies the
// library and a small driver into a fresh application folder with its own cleaner.db, and points
// HOME at a scratch home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support/exported_names.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::write_file;

// Uses lstat, so a symbolic link at the path counts as present even when what it points at is
// gone; the tests ask whether the name itself still exists, not its target.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Each test gets its own TempDir holding an application folder and a scratch home, with HOME
// pointed at that home so that "~" steps in the driver resolve inside it.
class CleanerAbi : public ::testing::Test {
protected:
    // Both folders are created before the copies, since copy_file fails when the destination
    // folder is missing; the TempDir is fresh, so neither copy finds a file already in its place.
    void SetUp() override {
        for (const auto& folder : {app_, home_}) fs::create_directories(folder);
        fs::copy_file(CLEANER_DRIVER, app_ + "/cleaner_driver");
        fs::copy_file(CLEANER_LIBRARY, app_ + "/libcleaner.so");
        // HOME is saved before it is overwritten; when it was unset, saved_home_ stays empty and
        // TearDown unsets it again, so later tests see the environment they started with.
        const char* home = std::getenv("HOME");
        if (home != nullptr) saved_home_ = home;
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_home_)
            ::setenv("HOME", saved_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

    // cleaner.db is written beside the copied library, the place the driver's load reads it from.
    void database(std::string_view text) const { write_file(app_ + "/cleaner.db", text); }
    // The driver path is prepended as argv[0]. A nonzero exit (2 for a bad command, 3 for a write
    // past the buffer) fails the test, yet the result is still returned so its output can be
    // checked.
    ProgramResult drive(std::vector<std::string> commands) const {
        commands.insert(commands.begin(), app_ + "/cleaner_driver");
        auto r = test_support::run_program(commands);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r;
    }
    // The driver's answers, one per find/clean command.
    std::vector<std::string> answers(std::vector<std::string> commands) const {
        // Splits on line feeds: "exists\nremoved x\n" gives {"exists", "removed x"}. An empty line
        // is kept as an empty item, and any text after the last line feed is dropped.
        const auto out = drive(std::move(commands)).out;
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out.substr(start, end - start));
        return lines;
    }
    void expect_rejected(const std::string& name, const std::string& text, const std::string& logged) const;
    std::string make_file(const std::string& path, std::string_view content = "dropped") const {
        fs::create_directories(fs::path(path).parent_path());
        write_file(path, content);
        return path;
    }

    test_support::TempDir dir_;
    // The temporary folder is taken by its real path, because the library resolves symbolic links
    // in the home and reports resolved paths. It falls back to the plain path when realpath fails.
    // dir_ is declared first, so it is built before root_, and app_ and home_ are built after
    // root_.
    const std::string root_ = [this] {
        char buffer[PATH_MAX];
        return std::string(::realpath(dir_.path().c_str(), buffer) ? buffer : dir_.path().c_str());
    }();
    const std::string app_ = root_ + "/app";
    const std::string home_ = root_ + "/home";
    std::optional<std::string> saved_home_;
    // An autostart entry name no real program uses, as root also looks in /etc/xdg/autostart.
    const std::string entry_ = "varnolex-test-" + std::to_string(::getpid()) + ".desktop";
};

// Set equality: any extra exported symbol fails the test, as does a missing one.
TEST(CleanerExports, ExactlyTheThreeFunctions) {
    EXPECT_EQ(test_support::exported_names(CLEANER_LIBRARY),
              (std::set<std::string>{"clean_infection", "find_threat", "load_cleaner_db"}));
}

TEST_F(CleanerAbi, FindThreatAnswersExistsOnlyForAKnownNameExactly) {
    database("threat Known.Threat\n  file ~/.cache/known.log\nthreat Other Threat\n  file ~/.cache/other.log\n");
    const struct {
        const char* name;
        const char* answer;
    } rows[] = {
        {"Known.Threat", "exists"},
        {"Other Threat", "exists"},
        {"known.threat", "nofile"},
        {"Known.Threat ", "nofile"},
        {" Known.Threat", "nofile"},
        {"Known", "nofile"},
        {"", "nofile"},
        {"Unknown.Threat", "nofile"},
    };
    // Each driver run is a new process, so a find before its own load answers nofile.
    std::vector<std::string> commands = {"find", "Known.Threat", "load"};  // before the load: nothing known
    std::vector<std::string> expected = {"nofile"};
    for (const auto& row : rows) {
        commands.insert(commands.end(), {"find", row.name});
        expected.push_back(row.answer);
    }
    // find-null hands the library a null name pointer; it must answer nofile like an unknown name.
    commands.push_back("find-null");
    expected.push_back("nofile");
    EXPECT_EQ(answers(commands), expected);
}

TEST_F(CleanerAbi, TheBuildPlacesADemonstrationDatabaseForBothDemonstrations) {
    // The database the build staged is copied in; both demonstration names must be known after one
    // load.
    fs::copy_file(CLEANER_STAGED_DB, app_ + "/cleaner.db");
    EXPECT_EQ(answers({"load", "find", "Varnolex.Demo.ContentMatch", "find", "Varnolex.Demo.NameMatch"}),
              (std::vector<std::string>{"exists", "exists"}));
}

// Loads a good database, then puts `text` in its place ("/": a folder, "": nothing) and loads
// again: the cleaner must then know nothing, have touched nothing, and have logged why.
void CleanerAbi::expect_rejected(const std::string& name, const std::string& text, const std::string& logged) const {
    // victim.txt sits in root_, one level above home_, so "~/../victim.txt" would name it if such
    // a step were accepted.
    const auto victim = make_file(root_ + "/victim.txt", "keep");
    // Removed first because the "/" case leaves a folder named cleaner.db, which write_file could
    // not replace.
    fs::remove_all(app_ + "/cleaner.db");
    database("threat A\n  file ~/.cache/a.log\n");
    // A separate driver run proves that this good database is accepted, so the failure in the
    // later run comes from the replaced text alone. ASSERT here returns only from this helper.
    ASSERT_EQ(answers({"load", "find", "A"}), std::vector<std::string>{"exists"}) << name;
    fs::remove_all(app_ + "/cleaner.db");
    if (text == "/")
        fs::create_directory(app_ + "/cleaner.db");
    else if (!text.empty())
        database(text);
    const auto r = drive({"load", "find", "A", "clean", "A"});
    EXPECT_EQ(r.out, "nofile\nno remedy known for \"A\"\n") << name;
    // The log must carry the database path as a prefix and, after it, the specific reason: a
    // system error text or a "line N" message.
    EXPECT_NE(r.err.find("cleaner: no remedies loaded: " + app_ + "/cleaner.db: "), std::string::npos)
        << name << ": " << r.err;
    EXPECT_NE(r.err.find(logged), std::string::npos) << name << ": " << r.err;
    EXPECT_EQ(read_file(victim), "keep") << name;
}

TEST_F(CleanerAbi, MissingOrFaultyDatabaseLeavesTheCleanerEmptyAndLogsWhy) {
    expect_rejected("missing", "", "No such file or directory");
    expect_rejected("folder_in_its_place", "/", "not a regular file");
    expect_rejected("unknown_step", "threat A\n  file ~/x\n  remove-all ~\n", "line 3: unknown keyword");
    expect_rejected("no_steps", "threat A\n", "line 1: threat \"A\" lists no step");
}

// The listed text is the place: a remedy whose path or entry name could lead anywhere else
// makes the database faulty, and nothing is removed.
TEST_F(CleanerAbi, RemedyReachingOutsideItsListedPlacesIsRefused) {
    expect_rejected("out_of_the_home", "threat A\n  file ~/../victim.txt\n", "line 2");
    expect_rejected("up_from_a_full_path", "threat A\n  file " + home_ + "/../victim.txt\n", "line 2");
    expect_rejected("entry_out_of_its_folder", "threat A\n  autostart ../../../victim.desktop\n", "line 2");
    expect_rejected("relative_path", "threat A\n  file victim.txt\n", "line 2");
    expect_rejected("process_outside", "threat A\n  process /usr/../bin/sh\n", "line 2");
}

TEST_F(CleanerAbi, CleanRemovesWhatIsListedAndReportsIt) {
    database("threat Demo.Dropper\n  autostart " + entry_ + "\n  file ~/.cache/dropper.log\n");
    const auto entry = make_file(home_ + "/.config/autostart/" + entry_);
    const auto dropped = make_file(home_ + "/.cache/dropper.log");
    // A file beside the dropped one, in the same folder, must survive the clean.
    const auto beside = make_file(home_ + "/.cache/mine.log");

    std::string expected = "removed " + entry;
    // As root, the context also looks in /etc/xdg/autostart, where the entry is absent. The items
    // of one answer are joined by "; ", with the entry's folders first in context order and then
    // the file step.
    if (test_support::is_root()) expected += "; not found /etc/xdg/autostart/" + entry_;
    expected += "; removed " + dropped;
    EXPECT_EQ(answers({"load", "find", "Demo.Dropper", "clean", "Demo.Dropper"}),
              (std::vector<std::string>{"exists", expected}));
    EXPECT_FALSE(exists(entry));
    EXPECT_FALSE(exists(dropped));
    EXPECT_EQ(read_file(beside), "dropped");
}

TEST_F(CleanerAbi, ListedPathThroughASymlinkedFolderIsRefused) {
    database("threat Demo.Dropper\n  file ~/.cache/dropper.log\n");
    const auto elsewhere = make_file(root_ + "/elsewhere/dropper.log", "keep");
    // Only ~/.cache is a link. The listed path would therefore land in root_/elsewhere, and the
    // step is refused without touching the file there.
    ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (home_ + "/.cache").c_str()), 0);
    EXPECT_EQ(answers({"load", "clean", "Demo.Dropper"}),
              std::vector<std::string>{"refused " + home_ + "/.cache/dropper.log: a symbolic link on the way"});
    EXPECT_EQ(read_file(elsewhere), "keep");
}

TEST_F(CleanerAbi, ResultIsCutToTheCallersBuffer) {
    database("threat A\n  file ~/.cache/a.log\n");
    // No a.log exists, so the report is "not found " plus the path. A 10-byte buffer keeps 9
    // characters and the terminator, "not found" with no trailing space; a 1-byte buffer keeps
    // only the terminator, which gives the empty line.
    const auto out = drive({"load", "clean-small", "10", "A", "clean-small", "1", "A"}).out;
    EXPECT_EQ(out, "not found\n\n");
    // With size 0 nothing may be written: the buffer stays all '#', and the driver would exit with
    // 3 had any byte changed.
    EXPECT_EQ(drive({"load", "clean-small", "0", "A"}).out.substr(0, 4), "####");
}

}  // namespace
