// vamsig as a publisher runs it: key pairs, signatures, increments and the update folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companions/update/signature/file_signature.h"
#include "companions/update/signature/update_manifest.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Runs the built vamsig binary with the given arguments; the tests judge it by its exit code and
// stderr.
test_support::ProgramResult vamsig(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VAMSIG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

class Publisher : public ::testing::Test {
protected:
    // Each test starts with a fresh key pair in its own TempDir, and a failed keygen stops the
    // test.
    void SetUp() override {
        const auto made = vamsig({"keygen", public_key(), secret_key()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    std::string public_key() const { return dir_.file("public.key"); }
    std::string secret_key() const { return dir_.file("secret.key"); }

    bool signed_by_our_key(const std::string& file) const {
        // Checks FILE.sig against FILE using the public half that keygen wrote.
        return update::file_signature_valid(file, file + ".sig", update::read_public_key_file(public_key()));
    }

    std::string increment(const std::string& file_name, const std::string& version) {
        // The same one-line change list is rewritten on every call, so the increments differ only
        // in the version in their header.
        write_file(dir_.file("changes.txt"), "sig+ Test.Sample=0123456789abcdef0123456789abcdef\n");
        // File name and header version are chosen separately, so a test can build a misnamed
        // increment such as "3.dat" of version 2.
        const auto built = vamsig({"increment", version, dir_.file("changes.txt"), dir_.file(file_name)});
        EXPECT_EQ(built.exit_code, 0) << built.err;
        return dir_.file(file_name);
    }

    std::vector<std::string> publish_arguments(const std::string& version_text, const std::string& module,
                                               const std::vector<std::string>& increments) {
        // The version file is always written to "new.ver", the name publish gives it in the
        // folder, so the published copy can be compared with dir_.file(name).
        write_file(dir_.file("new.ver"), version_text);
        std::vector<std::string> args{"publish", "--secret",       secret_key(),        "--out",
                                      out(),     "--version-file", dir_.file("new.ver")};
        if (!module.empty()) {
            // Only the module's name is checked by publish, so any small content will do.
            write_file(dir_.file(module), "#!/bin/sh\nexit 0\n");
            args.insert(args.end(), {"--module", dir_.file(module)});
        }
        // One --increment followed by every path, the multi-file form that publish_request_of
        // accepts.
        if (!increments.empty()) args.push_back("--increment");
        args.insert(args.end(), increments.begin(), increments.end());
        return args;
    }

    // Not created beforehand: publish makes it, and the refusal tests check that it never appears.
    std::string out() const { return dir_.file("server"); }

    TempDir dir_;
};

TEST_F(Publisher, KeygenMakesAPairWhoseSignaturesVerify) {
    struct stat secret {};
    ASSERT_EQ(::stat(secret_key().c_str(), &secret), 0);
    // Only the permission bits are compared; 0600 leaves the secret readable by its owner alone.
    EXPECT_EQ(secret.st_mode & 07777, 0600u);
    write_file(dir_.file("a.dat"), "first file");
    // An empty file still gets a signature.
    write_file(dir_.file("b.exe"), "");
    const auto signed_files = vamsig({"sign", secret_key(), dir_.file("a.dat"), dir_.file("b.exe")});
    ASSERT_EQ(signed_files.exit_code, 0) << signed_files.err;
    // A .sig file holds 64 bytes, the size of an Ed25519 signature.
    EXPECT_EQ(read_file(dir_.file("a.dat.sig")).size(), 64u);
    EXPECT_TRUE(signed_by_our_key(dir_.file("a.dat")));
    EXPECT_TRUE(signed_by_our_key(dir_.file("b.exe")));
}

TEST_F(Publisher, KeygenNeverReplacesAKeyFile) {
    const std::string secret_before = read_file(secret_key());
    // The secret name is already taken, so the call is refused before the new public name is
    // written.
    const auto again = vamsig({"keygen", dir_.file("other-public.key"), secret_key()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(secret_key()), secret_before);
    EXPECT_FALSE(exists(dir_.file("other-public.key")));
    // Using one name for both halves is refused before either file is written.
    EXPECT_EQ(vamsig({"keygen", dir_.file("same.key"), dir_.file("same.key")}).exit_code, 1);
    EXPECT_FALSE(exists(dir_.file("same.key")));
}

TEST_F(Publisher, SignRefusesASecretKeyWhosePublicHalfIsNotItsOwn) {
    std::string text = read_file(secret_key());
    text[126] = text[126] == '0' ? '1' : '0';  // the last digit of the public half
    write_file(secret_key(), text);
    write_file(dir_.file("a.dat"), "content");
    const auto refused = vamsig({"sign", secret_key(), dir_.file("a.dat")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("does not belong"), std::string::npos) << refused.err;
    // The refusal happens before any signature file is made.
    EXPECT_FALSE(exists(dir_.file("a.dat.sig")));
}

TEST_F(Publisher, IncrementNamesTheBadLineOfAChangeList) {
    write_file(dir_.file("changes.txt"), "# increment 4\nsig+ A=0123456789abcdef0123456789abcdef\nadd B=x.exe\n");
    const auto refused = vamsig({"increment", "4", dir_.file("changes.txt"), dir_.file("4.dat")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("changes.txt: line 3: "), std::string::npos) << refused.err;
    EXPECT_FALSE(exists(dir_.file("4.dat")));
}

TEST_F(Publisher, PublishCopiesAndSignsEveryFileOfTheUpdateFolder) {
    const auto args =
        publish_arguments("2\r\nDemonstration\r\n3\r\n", "2.exe", {increment("2.dat", "2"), increment("3.dat", "3")});
    const auto published = vamsig(args);
    ASSERT_EQ(published.exit_code, 0) << published.err;
    for (const char* name : {"new.ver", "2.exe", "2.dat", "3.dat"}) {
        EXPECT_EQ(read_file(out() + "/" + name), read_file(dir_.file(name))) << name;
        EXPECT_TRUE(signed_by_our_key(out() + "/" + name)) << name;
    }
    // Publishing again with the same files is fine, and a new version file replaces the old.
    auto again = publish_arguments("2\r\nDemonstration, second text\r\n3\r\n", "", {dir_.file("3.dat")});
    // 3.dat is given again with the bytes already published, so the changed-file check lets it
    // pass; no module is given this time.
    ASSERT_EQ(vamsig(again).exit_code, 0);
    EXPECT_EQ(read_file(out() + "/new.ver"), "2\r\nDemonstration, second text\r\n3\r\n");
    EXPECT_TRUE(signed_by_our_key(out() + "/new.ver"));
}

// Every file a client may fetch for the version file, those of earlier publications too, under
// its exact name and version, with its size and digest; nothing else.
TEST_F(Publisher, PublishListsWhatAClientMayFetchInASignedManifest) {
    ASSERT_EQ(vamsig(publish_arguments("1\r\n\r\n2\r\n", "1.exe", {increment("2.dat", "2")})).exit_code, 0);
    ASSERT_EQ(
        vamsig(publish_arguments("2\r\nlater\r\n4\r\n", "2.exe", {increment("3.dat", "3"), increment("4.dat", "4")}))
            .exit_code,
        0);
    ASSERT_TRUE(signed_by_our_key(out() + "/manifest"));
    // Every entry is checked against the folder's copy, so a stale size or digest fails the test.
    const auto manifest = update::UpdateManifest::parse(read_file(out() + "/manifest"));
    std::vector<std::pair<std::string, std::int64_t>> listed;
    for (const auto& entry : manifest.entries()) {
        const std::string content = read_file(out() + "/" + entry.name);
        EXPECT_EQ(entry.size, content.size()) << entry.name;
        EXPECT_EQ(entry.sha256, update::sha256_of(content)) << entry.name;
        listed.emplace_back(entry.name, entry.version);
    }
    // 1.exe is no longer line 1's package, so no client asks for it.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"new.ver", 4}, {"2.exe", 2}, {"2.dat", 2}, {"3.dat", 3}, {"4.dat", 4}}));
}

TEST_F(Publisher, PublishNeverChangesAPublishedFile) {
    ASSERT_EQ(vamsig(publish_arguments("1\r\n\r\n2\r\n", "", {increment("2.dat", "2")})).exit_code, 0);
    const std::string published = read_file(out() + "/2.dat");
    write_file(dir_.file("changes.txt"), "name+ Other=other.exe\n");
    // Rebuilds 2.dat with the same version but a different change, so its bytes differ from the
    // published file.
    ASSERT_EQ(vamsig({"increment", "2", dir_.file("changes.txt"), dir_.file("2.dat")}).exit_code, 0);
    const auto refused = vamsig(publish_arguments("1\r\n\r\n2\r\n", "", {dir_.file("2.dat")}));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("published already with other content"), std::string::npos) << refused.err;
    // The refusal leaves the published copy as it was.
    EXPECT_EQ(read_file(out() + "/2.dat"), published);
}

struct RefusedCase {
    const char* name;
    std::string version_text;
    std::string module;
    // Publisher::increment builds each of these with this file name and header version.
    std::vector<std::pair<std::string, std::string>> increments;  // file name, header version
    // A fragment that the expected stderr message must contain.
    std::string reason;
};

const RefusedCase kRefused[] = {
    {"module_not_named_by_line_1", "2\r\n\r\n3\r\n", "3.exe", {}, "module package of version file line 1 is 2.exe"},
    {"increment_not_named_by_a_number", "2\r\n\r\n3\r\n", "", {{"three.dat", "3"}}, "named by its number"},
    {"increment_named_with_a_leading_zero", "2\r\n\r\n3\r\n", "", {{"03.dat", "3"}}, "named by its number"},
    {"increment_of_another_number", "2\r\n\r\n3\r\n", "", {{"3.dat", "2"}}, "its header names increment 2"},
    {"increment_above_the_database_version", "2\r\n\r\n3\r\n", "", {{"4.dat", "4"}}, "above database version 3"},
    {"version_file_of_two_lines", "2\r\n3\r\n", "", {}, "at least three lines"},
    {"version_with_a_leading_zero", "2\r\n\r\n03\r\n", "", {}, "line 3 is not a plain decimal number"},
    {"version_not_a_number", "two\r\n\r\n3\r\n", "", {}, "line 1 is not a plain decimal number"},
};

class PublisherRefuses : public Publisher, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PublisherRefuses, InconsistentInputBeforeWritingAnything) {
    const auto& row = GetParam();
    std::vector<std::string> increments;
    for (const auto& [file_name, version] : row.increments) increments.push_back(increment(file_name, version));
    const auto refused = vamsig(publish_arguments(row.version_text, row.module, increments));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    // Every refusal comes from checked_files, which runs before publish creates the folder.
    EXPECT_FALSE(exists(out()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PublisherRefuses, ::testing::ValuesIn(kRefused), test_support::RowName());

}  // namespace
