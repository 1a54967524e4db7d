// The update run's steps: which files it fetches and installs, what it logs, what it leaves,
// against a scripted update server (files held in memory, each signed unless told otherwise),
// a scan server that records its restarts, and a page that records what it shows.
#include "gui/updates/update_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gui/updates/update_error.h"
#include "platform/text_file.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using updates::UpdateError;

constexpr const char* kSigned = "signed";

class ScriptedServer final : public updates::Transport {
public:
    std::map<std::string, std::string> files;  // a missing name answers 404
    std::vector<std::string> requested;
    void download(const std::string& name, const std::string& target) override {
        requested.push_back(name);
        const auto found = files.find(name);
        if (found == files.end()) throw UpdateError("Could not download \"" + name + "\": 404 Not Found");
        write_file(target, found->second);
    }
    void publish(const std::string& name, const std::string& content, bool good_signature = true) {
        files[name] = content;
        files[name + ".sig"] = good_signature ? kSigned : "forged";
    }
};

class RecordingScanServer final : public updates::ScanServerRestart {
public:
    std::vector<std::string> calls;
    bool refuse = false;
    void restart(std::chrono::milliseconds pause) override {
        if (refuse) throw std::runtime_error("Access denied.");
        calls.push_back("restart " + std::to_string(pause.count()));
    }
    void relink() override { calls.push_back("relink"); }
};

class RecordingView final : public updates::RunView {
public:
    std::vector<std::string> log;
    std::vector<std::string> notices;
    int progress = 0;
    bool stop_enabled = false;
    bool completed = false;
    bool stop = false;
    std::function<void()> on_wait;
    void clear_log() override { log.clear(); }
    void append_log(const std::string& line) override { log.push_back(line); }
    void set_progress(int percent) override { progress = percent; }
    void set_stop_enabled(bool enabled) override { stop_enabled = enabled; }
    void show_update_page() override {}
    void show_tray_notice(const std::string& title, const std::string& text) override {
        notices.push_back(title + " | " + text);
    }
    void show_completion() override { completed = true; }
    void wait(std::chrono::milliseconds) override {
        if (on_wait) on_wait();
    }
    bool stop_requested() const override { return stop; }
};

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() + "/Update/Program");
        fs::create_directories(root() + "/Update/Database");
        write_file(root() + "/old.ver", "5\r\nVarnolex\r\n12\r\n");
        write_file(root() + "/Update/Database/sigfuse", "#!/bin/sh\n");
        ::chmod((root() + "/Update/Database/sigfuse").c_str(), 0755);
    }
    std::string root() const { return dir_.path(); }
    std::string file(const std::string& name) const { return read_file(root() + "/" + name); }
    bool exists(const std::string& name) const { return fs::exists(root() + "/" + name); }

    // The merge tool, as the run starts it: writes its result as the real one does.
    void run(std::string merge_result = "") {
        updates::UpdateRun run(
            {root(), server_, scan_server_, view_,
             [](const std::string&, const std::string& signature) { return read_file(signature) == kSigned; },
             [this, merge_result](const std::string& program) {
                 started_.push_back(program.substr(root().size() + 1));
                 if (program.ends_with("/sigfuse")) {
                     // Merged up to the server's version, as the real tool reports it.
                     const auto lines = platform::split_text_lines(server_.files.at("new.ver"));
                     write_file(root() + "/Update/Database/sigfuse.result",
                                merge_result.empty() ? "merged " + std::to_string(std::stoll(lines.at(2))) + "\n"
                                                     : merge_result);
                 }
             },
             std::chrono::milliseconds(1000)});
        run.run();
    }

    test_support::TempDir dir_;
    ScriptedServer server_;
    RecordingScanServer scan_server_;
    RecordingView view_;
    std::vector<std::string> started_;
};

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
    const LogCase cases[] = {
        {"nothing newer",
         "5\r\nVarnolex\r\n12\r\n",
         {"Modules are up to date.", "Malware Databases are up to date.", "Check for update complete"},
         {"new.ver", "new.ver.sig"},
         {},
         {},
         {}},
        {"a lower server version",
         "4\nVarnolex\n11\n",
         {"Modules are up to date.", "Malware Databases are up to date.", "Check for update complete"},
         {"new.ver", "new.ver.sig"},
         {},
         {},
         {}},
        {"module newer",
         "6\r\nVarnolex\r\n12\r\n",
         {"Installing updates...", "Finished installing updates.", "One or more modules have been upgraded.",
          "Malware Databases are up to date.", "Check for update complete"},
         {"new.ver", "new.ver.sig", "6.exe", "6.exe.sig"},
         {"Update/Program/6.exe"},
         {"restart 700", "relink"},
         {"Varnolex Antivirus | " + modules}},
        {"database newer by three",
         "5\rVarnolex\r15\r",
         {"Modules are up to date.", "Installing updates...", "Finished installing updates.",
          "Check for update complete"},
         {"new.ver", "new.ver.sig", "13.dat", "13.dat.sig", "14.dat", "14.dat.sig", "15.dat", "15.dat.sig"},
         {"Update/Database/sigfuse"},
         {"restart 400", "relink"},
         {"Varnolex Antivirus | Malware database has been updated to version 15"}},
        {"both newer, the one increment named as written",
         "6\r\nVarnolex\r\n013\r\n",
         {"Installing updates...", "Finished installing updates.", "One or more modules have been upgraded.",
          "Installing updates...", "Finished installing updates.", "Check for update complete"},
         {"new.ver", "new.ver.sig", "6.exe", "6.exe.sig", "013.dat", "013.dat.sig"},
         {"Update/Program/6.exe", "Update/Database/sigfuse"},
         {"restart 700", "relink", "restart 400", "relink"},
         {"Varnolex Antivirus | " + modules, "Varnolex Antivirus | Malware database has been updated to version 013"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server_ = {};
        scan_server_ = {};
        view_ = {};
        started_.clear();
        server_.publish("new.ver", c.server_version_file);
        for (const char* name : {"6.exe", "13.dat", "14.dat", "15.dat", "013.dat"}) server_.publish(name, name);
        const std::string old_before = file("old.ver");
        run();
        EXPECT_EQ(view_.log, c.log);
        EXPECT_EQ(server_.requested, c.requested);
        EXPECT_EQ(started_, c.started);
        EXPECT_EQ(scan_server_.calls, c.scan_server);
        EXPECT_EQ(view_.notices, c.notices);
        EXPECT_TRUE(view_.completed);
        EXPECT_FALSE(view_.stop_enabled);
        EXPECT_FALSE(exists("new.ver"));
        if (c.started.empty()) {
            EXPECT_EQ(file("old.ver"), old_before);
        } else {
            // The server's lines as read, each ended by CR LF.
            std::string expected;
            for (const auto& line : platform::split_text_lines(c.server_version_file)) expected += line + "\r\n";
            EXPECT_EQ(file("old.ver"), expected);
        }
        for (const auto& program : c.started) {
            if (program.ends_with(".exe")) {
                EXPECT_EQ(fs::status(root() + "/" + program).permissions() & fs::perms::owner_exec,
                          fs::perms::owner_exec);
            }
        }
        fs::remove_all(root() + "/Update");
        fs::remove(root() + "/old.ver");
    }
}

struct FailureCase {
    const char* name;
    std::function<void(ScriptedServer&, RecordingScanServer&)> arrange;
    const char* merge_result;
    const char* error_part;
    bool new_ver_stays;
    const char* old_ver_after;
};

TEST_F(UpdateRunTest, AFailingStepEndsTheRunAndInstallsNothingUnsafe) {
    const FailureCase cases[] = {
        {"no version file on the server", [](auto&, auto&) {}, "", "\"new.ver\": 404", false,
         "5\r\nVarnolex\r\n12\r\n"},
        {"a version file with a bad signature",
         [](ScriptedServer& s, auto&) { s.publish("new.ver", "6\r\nx\r\n12\r\n", false); }, "",
         "\"new.ver\" failed its signature check", false, "5\r\nVarnolex\r\n12\r\n"},
        {"a version file of two lines", [](ScriptedServer& s, auto&) { s.publish("new.ver", "6\r\nx\r\n"); }, "",
         "fewer than three lines", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a version line that is no number",
         [](ScriptedServer& s, auto&) { s.publish("new.ver", "6a\r\nx\r\n12\r\n"); }, "",
         "line 1 is not a decimal number", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a module package with a bad signature",
         [](ScriptedServer& s, auto&) {
             s.publish("new.ver", "6\r\nx\r\n12\r\n");
             s.publish("6.exe", "evil", false);
         },
         "", "\"6.exe\" failed its signature check", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a missing increment",
         [](ScriptedServer& s, auto&) {
             s.publish("new.ver", "5\r\nx\r\n14\r\n");
             s.publish("13.dat", "13");
         },
         "", "\"14.dat\": 404", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a missing increment after a module install",
         [](ScriptedServer& s, auto&) {
             s.publish("new.ver", "6\r\nx\r\n13\r\n");
             s.publish("6.exe", "6");
         },
         "", "\"13.dat\": 404", false, "6\r\nx\r\n12\r\n"},
        {"a merge that failed",
         [](ScriptedServer& s, auto&) {
             s.publish("new.ver", "5\r\nx\r\n13\r\n");
             s.publish("13.dat", "13");
         },
         "failed\n13.dat: line 2: bad line\n", "13.dat: line 2: bad line", true, "5\r\nVarnolex\r\n12\r\n"},
        {"a module name that leaves its folder",
         [](ScriptedServer& s, auto&) { s.publish("new.ver", "../6\r\nx\r\n12\r\n"); }, "", "line 1 is not a decimal",
         true, "5\r\nVarnolex\r\n12\r\n"},
        {"a refused restart",
         [](ScriptedServer& s, RecordingScanServer& scan) {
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
            run(c.merge_result);
            ADD_FAILURE() << "the run went on";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.error_part), std::string::npos) << error.what();
        }
        EXPECT_TRUE(view_.stop_enabled);
        EXPECT_FALSE(view_.completed);
        EXPECT_EQ(exists("new.ver"), c.new_ver_stays);
        EXPECT_EQ(file("old.ver"), c.old_ver_after);
        EXPECT_FALSE(exists("Update/Program/6.exe") && read_file(root() + "/Update/Program/6.exe") == "evil");
        for (const auto& entry : fs::directory_iterator(root()))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".download")) << entry.path();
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
        void download(const std::string& name, const std::string& target) override {
            inner.download(name, target);
            if (name == "13.dat.sig") view.stop = true;
        }
    } stopping(server_, view_);
    updates::UpdateRun run({root(), stopping, scan_server_, view_,
                            [](const std::string&, const std::string& s) { return read_file(s) == kSigned; },
                            [this](const std::string& program) { started_.push_back(program); }});
    run.run();
    EXPECT_EQ(view_.log, std::vector<std::string>({"Modules are up to date.", "Update stopped."}));
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(scan_server_.calls.empty());
    EXPECT_FALSE(view_.stop_enabled);
    EXPECT_FALSE(view_.completed);
    EXPECT_EQ(file("old.ver"), "5\r\nVarnolex\r\n12\r\n");
    EXPECT_FALSE(exists("Update/Database/14.dat"));
}

}  // namespace
