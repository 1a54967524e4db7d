// The update run's steps: which files it fetches and installs, what it logs, what it leaves,
// against the scripted update server of scripted_run.h.
#include <gtest/gtest.h>

#include "gui/updates/tests/scripted_run.h"

namespace {

namespace fs = std::filesystem;
using scripted_run::RecordingScanServer;
using scripted_run::RecordingView;
using scripted_run::ScriptedServer;
using scripted_run::UpdateRunTest;
using test_support::read_file;
using test_support::write_file;

// One server version file and what the run must show for it: log lines, download names in the
// order asked for, programs started, scan server calls and notices.
struct LogCase {
    const char* name;
    const char* server_version_file;
    std::vector<std::string> log;
    std::vector<std::string> requested;
    std::vector<std::string> started;
    std::vector<std::string> scan_server;
    std::vector<std::string> notices;
};

TEST_F(UpdateRunTest, LogsAndInstallsByWhatIsNewer) {
    const std::string modules = "One or more modules have been updated.";
    // Equal or lower versions fetch only the manifest, its signature and new.ver; module 6 fetches
    // 6.exe; database 15 over 12 fetches 13.dat to 15.dat and runs one merge; "013" is one past
    // 12, so just 013.dat is fetched, under the name as the server wrote it.
    const LogCase cases[] = {
        {"nothing newer",
         "5\r\nVarnolex\r\n12\r\n",
         {"Modules are up to date.", "Malware Databases are up to date.", "Check for update complete"},
         {"manifest", "manifest.sig", "new.ver"},
         {},
         {},
         {}},
        {"a lower server version",
         "4\nVarnolex\n11\n",
         {"Modules are up to date.", "Malware Databases are up to date.", "Check for update complete"},
         {"manifest", "manifest.sig", "new.ver"},
         {},
         {},
         {}},
        {"module newer",
         "6\r\nVarnolex\r\n12\r\n",
         {"Installing updates...", "Finished installing updates.", "One or more modules have been upgraded.",
          "Malware Databases are up to date.", "Check for update complete"},
         {"manifest", "manifest.sig", "new.ver", "6.exe"},
         {"Update/Program/6.exe"},
         {"restart 700", "relink"},
         {"Varnolex Antivirus | " + modules}},
        {"database newer by three",
         "5\rVarnolex\r15\r",
         {"Modules are up to date.", "Installing updates...", "Finished installing updates.",
          "Check for update complete"},
         {"manifest", "manifest.sig", "new.ver", "13.dat", "14.dat", "15.dat"},
         {"Update/Database/sigfuse"},
         {"restart 400", "relink"},
         {"Varnolex Antivirus | Malware database has been updated to version 15"}},
        {"both newer, the one increment named as written",
         "6\r\nVarnolex\r\n013\r\n",
         {"Installing updates...", "Finished installing updates.", "One or more modules have been upgraded.",
          "Installing updates...", "Finished installing updates.", "Check for update complete"},
         {"manifest", "manifest.sig", "new.ver", "6.exe", "013.dat"},
         {"Update/Program/6.exe", "Update/Database/sigfuse"},
         {"restart 700", "relink", "restart 400", "relink"},
         {"Varnolex Antivirus | " + modules, "Varnolex Antivirus | Malware database has been updated to version 013"}},
    };
    // Each case calls SetUp again and clears every recorder, so logs and requests start empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server_ = {};
        scan_server_ = {};
        view_ = {};
        started_.clear();
        server_.publish("new.ver", c.server_version_file);
        // All candidate files are published, each holding its own name, so only the versions
        // decide which of them appear in requested.
        for (const char* name : {"6.exe", "13.dat", "14.dat", "15.dat", "013.dat"}) server_.publish(name, name);
        // Kept to check that a run installing nothing leaves old.ver byte for byte.
        const std::string old_before = file("old.ver");
        run();
        EXPECT_EQ(view_.log, c.log);
        EXPECT_EQ(server_.requested, c.requested);
        EXPECT_EQ(started_, c.started);
        EXPECT_EQ(scan_server_.calls, c.scan_server);
        EXPECT_EQ(view_.notices, c.notices);
        EXPECT_TRUE(view_.completed);
        EXPECT_FALSE(view_.stop_enabled);
        // A completed run never leaves the fetched version file behind, whatever it installed.
        EXPECT_FALSE(exists("new.ver"));
        // After an install old.ver holds the server's lines as split_text_lines yields them, each
        // ended by CR LF, whichever line ends the server used.
        if (c.started.empty()) {
            EXPECT_EQ(file("old.ver"), old_before);
        } else {
            // The server's lines as read, each ended by CR LF.
            std::string expected;
            for (const auto& line : platform::split_text_lines(c.server_version_file)) expected += line + "\r\n";
            EXPECT_EQ(file("old.ver"), expected);
        }
        // Installed .exe packages must carry owner execute; the merge tool path is not checked.
        for (const auto& program : c.started) {
            if (program.ends_with(".exe")) {
                EXPECT_EQ(fs::status(root() + "/" + program).permissions() & fs::perms::owner_exec,
                          fs::perms::owner_exec);
            }
        }
        // old.ver is removed too, since later cases expect the installed 5 and 12 again.
        fs::remove_all(root() + "/Update");
        fs::remove(root() + "/old.ver");
    }
}

// merge_result is passed to run as the merge tool's output; new_ver_stays and old_ver_after
// describe the root once the run has thrown.
struct FailureCase {
    const char* name;
    std::function<void(ScriptedServer&, RecordingScanServer&)> arrange;
    const char* merge_result;
    const char* error_part;
    bool new_ver_stays;
    const char* old_ver_after;
};

// A case with no arrange step publishes no version file, so the manifest lacks new.ver; "../6"
// fails as not decimal before any path is formed from it.
TEST_F(UpdateRunTest, AFailingStepEndsTheRunAndInstallsNothingUnsafe) {
    const FailureCase cases[] = {
        {"no manifest on the server", [](ScriptedServer& s, auto&) { s.serves_manifest = false; }, "",
         "\"manifest\": 404", false, "5\r\nVarnolex\r\n12\r\n"},
        {"no version file in the manifest", [](auto&, auto&) {}, "", "\"new.ver\" is not in the update manifest", false,
         "5\r\nVarnolex\r\n12\r\n"},
        {"a version file other than the listed one",
         [](ScriptedServer& s, auto&) {
             // Both version files are 10 bytes, so the served one differs from its listing only in
             // content.
             s.publish("new.ver", "5\r\nx\r\n12\r\n");
             s.files["new.ver"] = "6\r\nx\r\n12\r\n";
         },
         "", "\"new.ver\" does not match the update manifest", false, "5\r\nVarnolex\r\n12\r\n"},
        {"a version file of two lines", [](ScriptedServer& s, auto&) { s.publish("new.ver", "6\r\nx\r\n"); }, "",
         "fewer than three lines", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a version line that is no number",
         [](ScriptedServer& s, auto&) { s.publish("new.ver", "6a\r\nx\r\n12\r\n"); }, "",
         "line 1 is not a decimal number", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a module package other than the listed one",
         [](ScriptedServer& s, auto&) {
             // "good" and "evil" are both 4 bytes; old.ver keeps module 5, since a package that
             // fails its check is not recorded.
             s.publish("new.ver", "6\r\nx\r\n12\r\n");
             s.publish("6.exe", "good");
             s.files["6.exe"] = "evil";
         },
         "", "\"6.exe\" does not match the update manifest", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a listed increment missing on the server",
         [](ScriptedServer& s, auto&) {
             // 14.dat stays listed but is no longer served, so the run ends on its 404.
             s.publish("new.ver", "5\r\nx\r\n14\r\n");
             s.publish("13.dat", "13");
             s.publish("14.dat", "14");
             s.files.erase("14.dat");
         },
         "", "\"14.dat\": 404", true, "5\r\nVarnolex\r\n12\r\n"},
        {"an unlisted increment after a module install",
         [](ScriptedServer& s, auto&) {
             // The module step already recorded module 6 with database 12 in old.ver before
             // 13.dat, never published, was refused.
             s.publish("new.ver", "6\r\nx\r\n13\r\n");
             s.publish("6.exe", "6");
         },
         "", "\"13.dat\" is not in the update manifest", false, "6\r\nx\r\n12\r\n"},
        {"a merge that failed",
         [](ScriptedServer& s, auto&) {
             // The tool's output after its first line becomes the error text the case looks for.
             s.publish("new.ver", "5\r\nx\r\n13\r\n");
             s.publish("13.dat", "13");
         },
         "failed\n13.dat: line 2: bad line\n", "13.dat: line 2: bad line", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a module name that leaves its folder",
         [](ScriptedServer& s, auto&) { s.publish("new.ver", "../6\r\nx\r\n12\r\n"); }, "", "line 1 is not a decimal",
         true, "5\r\nVarnolex\r\n12\r\n"},
        {"a refused restart",
         [](ScriptedServer& s, RecordingScanServer& scan) {
             // Module 6 is recorded in old.ver before the scan server refuses the restart.
             s.publish("new.ver", "6\r\nx\r\n12\r\n");
             s.publish("6.exe", "6");
             scan.refuse = true;
         },
         "", "Access denied.", false, "6\r\nx\r\n12\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server_ = {};
        scan_server_ = {};
        view_ = {};
        c.arrange(server_, scan_server_);
        try {
            // Any std::exception counts here, not only UpdateError.
            run(c.merge_result);
            ADD_FAILURE() << "the run went on";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.error_part), std::string::npos) << error.what();
        }
        // Unlike a completed run, a failed one leaves Stop enabled and the run not marked
        // complete.
        EXPECT_TRUE(view_.stop_enabled);
        EXPECT_FALSE(view_.completed);
        EXPECT_EQ(exists("new.ver"), c.new_ver_stays);
        EXPECT_EQ(file("old.ver"), c.old_ver_after);
        // If 6.exe was installed at all, it must not hold the refused body.
        EXPECT_FALSE(exists("Update/Program/6.exe") && read_file(root() + "/Update/Program/6.exe") == "evil");
        expect_no_download_folder();
        fs::remove_all(root() + "/Update");
        fs::remove(root() + "/new.ver");
    }
}

TEST_F(UpdateRunTest, StopEndsTheRunBetweenSteps) {
    server_.publish("new.ver", "5\r\nx\r\n15\r\n");
    for (const char* name : {"13.dat", "14.dat", "15.dat"}) server_.publish(name, name);
    // Pressed while the first increment arrives.
    struct StoppingServer final : updates::Transport {
        ScriptedServer& inner;
        RecordingView& view;
        StoppingServer(ScriptedServer& i, RecordingView& v) : inner(i), view(v) {}
        void download(const std::string& name, int file, std::uint64_t limit) override {
            inner.download(name, file, limit);
            if (name == "13.dat") view.stop = true;
        }
    } stopping(server_, view_);
    // parts builds the run's collaborators around the given transport in place of server_.
    updates::UpdateRun run(parts(stopping));
    run.run();
    // The fetched 13.dat stays in Database, 14.dat is never fetched, no merge runs and old.ver
    // keeps database 12.
    EXPECT_EQ(view_.log, std::vector<std::string>({"Modules are up to date.", "Update stopped."}));
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(scan_server_.calls.empty());
    EXPECT_FALSE(view_.stop_enabled);
    EXPECT_FALSE(view_.completed);
    EXPECT_EQ(file("old.ver"), "5\r\nVarnolex\r\n12\r\n");
    EXPECT_TRUE(exists("Update/Database/13.dat"));
    EXPECT_FALSE(exists("Update/Database/14.dat"));
    expect_no_download_folder();
}

}  // namespace
