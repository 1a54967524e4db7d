// What the update run refuses: a manifest that is not the publisher's, a file the manifest does
// not list under its name and version or lists with another size or content, a body larger than
// its cap, a planted link, and a program another account could change.
#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/updates/tests/scripted_run.h"

namespace {

namespace fs = std::filesystem;
using scripted_run::ScriptedServer;
using scripted_run::UpdateRunTest;
using test_support::read_file;
using test_support::write_file;

constexpr const char* kInstalled = "5\r\nVarnolex\r\n12\r\n";

// A module package and an increment newer than the installed ones, each listed.
void publish_update(ScriptedServer& server, const std::string& version_file = "7\r\nx\r\n13\r\n") {
    // The default version file names module 7 and database 13 against the installed 5 and 12, so
    // the run fetches 7.exe and, 13 being one past 12, only 13.dat.
    server.publish("new.ver", version_file);
    server.publish("7.exe", "package seven");
    server.publish("13.dat", "increment 13");
}

// Makes a fresh key pair on each call, so the result is a well-formed detached signature of the
// right length over the same bytes, only by a key other than the one the run checks against.
std::string signature_of_another_key(const std::string& content) {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content.data()), content.size(), secret_key.data());
    return signature;
}

// One way to spoil the default update: arrange changes the scripted server after publish_update,
// and error_part is a piece the UpdateError message must contain.
struct RefusalCase {
    const char* name;
    std::function<void(ScriptedServer&)> arrange;
    const char* error_part;
};

// "package six__" and "package seven" are both 13 bytes, so the replayed package differs from its
// listing only in content; the empty signature and the foreign one must both fail before any file
// is fetched.
TEST_F(UpdateRunTest, RefusesWhatTheSignedManifestDoesNotVouchFor) {
    const RefusalCase cases[] = {
        {"an empty manifest signature", [](ScriptedServer& s) { s.manifest_signature = ""; },
         "manifest failed its signature check"},
        {"a manifest signed by another key",
         [](ScriptedServer& s) { s.manifest_signature = signature_of_another_key(s.manifest()); },
         "manifest failed its signature check"},
        {"a manifest changed after it was signed",
         [](ScriptedServer& s) {
             // The manifest is signed first and the listing changed afterwards, so the served
             // "evil" body and its new listing agree and only the signature can refuse the run.
             s.manifest_signature = scripted_run::TestKey::get().sign(s.manifest());
             s.files["7.exe"] = "evil";
             // The listed size 4 is the length of "evil", and the hash is taken over the same
             // bytes.
             s.listed["7.exe"] = {"7.exe", 7, 4, update::sha256_of("evil")};
         },
         "manifest failed its signature check"},
        {"a manifest that does not parse",
         [](ScriptedServer& s) { s.manifest_text = "VARNOLEX UPDATE MANIFEST\nnew.ver 13 12\n"; },
         "update manifest line 2"},
        {"an older signed package served under the new name",
         [](ScriptedServer& s) {
             // Serves the 6.exe body under the name 7.exe with 7.exe dropped from the listing, so
             // the body matches an entry, but not one under its own name.
             s.listed.erase("7.exe");
             s.publish("6.exe", "package six");
             s.files["7.exe"] = s.files["6.exe"];
         },
         "\"7.exe\" is not in the update manifest"},
        {"a package listed for another version", [](ScriptedServer& s) { s.listed["7.exe"].version = 6; },
         "\"7.exe\" is listed for version 6, not 7"},
        {"a replayed older package under its listed name",
         [](ScriptedServer& s) { s.files["7.exe"] = "package six__"; }, "\"7.exe\" does not match the update manifest"},
        {"an increment of the listed size with other content",
         [](ScriptedServer& s) {
             // Module 5 is the installed one, so no package is due and 13.dat is the only file
             // fetched after the version file; "increment 31" has the listed 12 bytes, so only the
             // hash differs.
             s.publish("new.ver", "5\r\nx\r\n13\r\n");
             s.files["13.dat"] = "increment 31";
         },
         "\"13.dat\" does not match the update manifest"},
        {"an increment shorter than listed",
         [](ScriptedServer& s) {
             // "increment" is 9 bytes against the 12 listed.
             s.publish("new.ver", "5\r\nx\r\n13\r\n");
             s.files["13.dat"] = "increment";
         },
         "\"13.dat\" does not match the update manifest"},
        {"an increment longer than listed",
         [](ScriptedServer& s) {
             // Only the file name has to appear in the message, so a refusal at the 12-byte
             // download cap passes as well as one at the manifest check.
             s.publish("new.ver", "5\r\nx\r\n13\r\n");
             s.files["13.dat"] = "increment 13 and more";
         },
         "\"13.dat\""},
        {"a version file listed for another version", [](ScriptedServer& s) { s.listed["new.ver"].version = 14; },
         "\"new.ver\" is listed for version 14, not 13"},
    };
    // Each case calls SetUp again and clears the server, scan server, view and started list, so
    // nothing from the case before can satisfy its checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server_ = {};
        scan_server_ = {};
        view_ = {};
        started_.clear();
        publish_update(server_);
        c.arrange(server_);
        try {
            // Only an UpdateError is caught; a run that returns fails the case, and any other
            // exception escapes the test.
            run();
            ADD_FAILURE() << "the run went on";
        } catch (const updates::UpdateError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error_part), std::string::npos) << error.what();
        }
        // Every refusal comes before anything starts, the scan server is called or old.ver
        // changes, and no download folder is left.
        EXPECT_EQ(started_, std::vector<std::string>{});
        EXPECT_EQ(scan_server_.calls, std::vector<std::string>{});
        EXPECT_EQ(file("old.ver"), kInstalled);
        EXPECT_FALSE(exists("Update/Program/7.exe"));
        EXPECT_FALSE(exists("Update/Database/13.dat"));
        expect_no_download_folder();
        // Clears what the run may have left in the root before the next case.
        fs::remove_all(root() + "/Update");
        fs::remove(root() + "/new.ver");
    }
}

// The version file and the manifest by fixed bounds, everything else by its listed size.
TEST_F(UpdateRunTest, LimitsEachBodyToItsCap) {
    // With the default update the run fetches, in all, the manifest, its signature, new.ver, 7.exe
    // and 13.dat.
    publish_update(server_);
    run();
    // The manifest and its signature are capped by fixed bounds, the rest by their listed sizes,
    // here 13 bytes for 7.exe and 12 for 13.dat; comparing whole maps also checks that nothing
    // else was fetched.
    const std::map<std::string, std::uint64_t> expected{{"manifest", update::kMaxManifestBytes},
                                                        {"manifest.sig", update::kSignatureBytes},
                                                        {"new.ver", server_.files["new.ver"].size()},
                                                        {"7.exe", server_.files["7.exe"].size()},
                                                        {"13.dat", server_.files["13.dat"].size()}};
    EXPECT_EQ(server_.limits, expected);
}

TEST_F(UpdateRunTest, NeverFollowsALinkPlantedAtADownloadName) {
    test_support::TempDir elsewhere;
    const std::string victim = elsewhere.file(".bashrc");
    // The link target lies outside the root, so any write through a planted link would show up in
    // this file.
    write_file(victim, "the victim's own lines\n");
    // Where downloads used to land, and where a run's folder would be if its name were known.
    for (const char* name : {"manifest.download", "manifest.sig.download", "new.ver.download", "7.exe.download",
                             "13.dat.download", "Update/7.exe.download"})
        ASSERT_EQ(::symlink(victim.c_str(), (root() + "/" + name).c_str()), 0) << name;
    publish_update(server_);
    run();
    // The run must complete, leave the target's text as it was and not make it executable, leave
    // the link at new.ver.download in place, and still install the package.
    EXPECT_TRUE(view_.completed);
    EXPECT_EQ(read_file(victim), "the victim's own lines\n");
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_symlink(root() + "/new.ver.download"));
    EXPECT_EQ(read_file(root() + "/Update/Program/7.exe"), "package seven");
}

// started lists, in order, the programs the run must have started; when the merge tool is refused,
// the package that ran before it is still listed.
struct UntrustedCase {
    const char* name;
    std::function<void(const std::string& root)> arrange;
    bool needs_root;
    const char* error_part;  // empty: the run completes
    std::vector<std::string> started;
};

TEST_F(UpdateRunTest, StartsNoProgramAnotherAccountCouldChange) {
    const UntrustedCase cases[] = {
        {"the caller's own folders",
         [](const std::string&) {},
         false,
         "",
         {"Update/Program/7.exe", "Update/Database/sigfuse"}},
        {"a package folder a shared group may write",
         [](const std::string& root) {
             // Adds group write and hands the folder to group 65534; -1 leaves its owner as it is,
             // and giving a file to a group needs root, hence needs_root.
             fs::permissions(root + "/Update/Program", fs::perms::group_write, fs::perm_options::add);
             ASSERT_EQ(::chown((root + "/Update/Program").c_str(), static_cast<uid_t>(-1), 65534), 0);
         },
         true,
         "Update/Program\" may be written by its group",
         {}},
        {"a data root every account may write",
         [](const std::string& root) { fs::permissions(root, fs::perms::others_write, fs::perm_options::add); },
         false,
         "\" may be written by every account",
         {}},
        {"a data root every account may write, sticky",
         [](const std::string& root) {
             // With the sticky bit, other accounts may not remove or rename the owner's entries,
             // so the run must complete and start both programs.
             fs::permissions(root, fs::perms::others_all | fs::perms::sticky_bit, fs::perm_options::add);
         },
         false,
         "",
         {"Update/Program/7.exe", "Update/Database/sigfuse"}},
        {"a merge tool a shared group may write",
         [](const std::string& root) {
             fs::permissions(root + "/Update/Database/sigfuse", fs::perms::group_write, fs::perm_options::add);
             ASSERT_EQ(::chown((root + "/Update/Database/sigfuse").c_str(), static_cast<uid_t>(-1), 65534), 0);
         },
         true,
         "sigfuse\" may be written by its group",
         {"Update/Program/7.exe"}},
        {"a merge tool folder of another account",
         [](const std::string& root) { ASSERT_EQ(::chown((root + "/Update/Database").c_str(), 65534, 65534), 0); },
         true,
         "Update/Database\" belongs to account 65534",
         {"Update/Program/7.exe"}},
        {"a merge tool of another account",
         [](const std::string& root) {
             ASSERT_EQ(::chown((root + "/Update/Database/sigfuse").c_str(), 65534, 65534), 0);
         },
         true,
         "sigfuse\" belongs to account 65534",
         {"Update/Program/7.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root-only cases are skipped, not failed, under any other account.
        if (c.needs_root && ::geteuid() != 0) continue;  // only root gives a file away
        SetUp();
        server_ = {};
        scan_server_ = {};
        view_ = {};
        started_.clear();
        publish_update(server_);
        c.arrange(root());
        // The error is captured rather than required, since some cases must complete.
        std::string error;
        try {
            run();
        } catch (const updates::UpdateError& e) {
            error = e.what();
        }
        // An empty error_part means a clean run; otherwise the message must name the refused path
        // and say the program did not start.
        if (*c.error_part == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
            EXPECT_NE(error.find("did not start"), std::string::npos) << error;
        }
        EXPECT_EQ(started_, c.started);
        // replace drops the other-write and sticky bits a case added; old.ver is rewritten because
        // a completed case moves it to module 7 and database 13.
        fs::permissions(root(), fs::perms::owner_all, fs::perm_options::replace);
        fs::remove_all(root() + "/Update");
        fs::remove(root() + "/new.ver");
        write_file(root() + "/old.ver", kInstalled);
    }
}

}  // namespace
