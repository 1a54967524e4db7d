// The demonstration update folder, installed by hand into a scratch data root that starts as
// the build stages one: the increment through the real sigfuse, the module package run in its
// folder. The staged build/app/ is left alone, since a user's update run may have changed it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "companions/update/signature/file_signature.h"
#include "companions/update/signature/update_manifest.h"
#include "engine/src/complete_load.h"
#include "engine/src/file_scan.h"
#include "platform/text_file.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::write_file;

std::vector<std::string> lines_of(const std::string& path) {
    return platform::split_text_lines(read_file(path));
}

// The path of a file in the published demonstration update folder.
std::string published(const std::string& name) {
    return std::string(DEMO_UPDATE_DIR) + "/" + name;
}

class DemoUpdate : public ::testing::Test {
protected:
    // Builds the scratch data root: the Update/Database and Update/Program folders, both databases
    // built by vamsig from the demonstration lists, and version files at the staged versions.
    void SetUp() override {
        // new.ver holds the module version on its first line and the database version on its
        // third; fewer than three lines fails the setup.
        const auto version_lines = lines_of(published("new.ver"));
        ASSERT_GE(version_lines.size(), 3u);
        module_ = version_lines[0];
        database_ = version_lines[2];
        std::filesystem::create_directories(dir_.file("Update/Database"));
        std::filesystem::create_directories(dir_.file("Update/Program"));
        for (const auto& [kind, list, name] : {std::tuple{"--sigs", DEMO_SIGNATURE_LIST, "signatures.vdb"},
                                               std::tuple{"--names", DEMO_NAME_LIST, "names.vdb"}}) {
            const auto built = run_program({VAMSIG_PATH, "build", kind, list, dir_.file(name)});
            ASSERT_EQ(built.exit_code, 0) << built.err;
        }
        write_file(dir_.file("database.ver"), std::to_string(INSTALLED_DATABASE_VERSION) + "\n");
        // Two lines ending in CRLF; the module package test checks that these endings survive its
        // change.
        write_file(dir_.file("installed.txt"), "0.1.0\r\n0\r\n");
    }

    // Copies a published file into folder (relative to the data root) and runs program there.
    test_support::ProgramResult install_and_run(const std::string& name, const std::string& folder,
                                                const std::string& program) {
        const std::string target = dir_.file(folder + "/" + name);
        // copy_file throws if the target exists; each test gets a fresh TempDir, so it does not
        // exist yet.
        std::filesystem::copy_file(published(name), target);
        ::chmod(target.c_str(), 0755);
        // The folder and program are passed as $1 and $2, with "sh" filling $0. Neither is spliced
        // into the script text, so paths with spaces or quotes still work.
        return run_program({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", dir_.file(folder), program});
    }

    test_support::TempDir dir_;
    std::string module_, database_;
};

// Each offered version must exceed the staged one. Each published file must match its .sig under
// the demonstration key and its sha256 in the signed manifest.
TEST_F(DemoUpdate, OffersVersionsAboveTheStagedOnesSignedWithTheDemonstrationKey) {
    EXPECT_GT(std::stoull(module_), static_cast<unsigned long long>(INSTALLED_MODULE_VERSION));
    EXPECT_GT(std::stoull(database_), static_cast<unsigned long long>(INSTALLED_DATABASE_VERSION));
    const auto key = update::read_public_key_file(DEMO_PUBLIC_KEY);
    for (const auto& name : {std::string("new.ver"), module_ + ".exe", database_ + ".dat", std::string("manifest")})
        EXPECT_TRUE(update::file_signature_valid(published(name), published(name + ".sig"), key)) << name;
    const auto manifest = update::UpdateManifest::parse(read_file(published("manifest")));
    for (const auto& name : {std::string("new.ver"), module_ + ".exe", database_ + ".dat"}) {
        const auto* entry = manifest.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->sha256, update::sha256_of(read_file(published(name)))) << name;
    }
}

TEST_F(DemoUpdate, TheIncrementMakesTheDatabasesDetectTheNewSample) {
    // sigfuse runs in Update/Database beside the increment, and its result file must name the
    // database version it merged.
    const auto run = install_and_run(database_ + ".dat", "Update/Database", SIGFUSE_PATH);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(dir_.file("Update/Database/sigfuse.result")), "merged " + database_ + "\n");
    // After the merge, the data root's databases are reloaded whole and must name the sample with
    // the demonstration detection.
    const auto signatures = engine::load_complete_database(dir_.file("signatures.vdb").c_str());
    const auto names = engine::load_complete_database(dir_.file("names.vdb").c_str());
    ASSERT_TRUE(signatures.database && names.database);
    const auto scan = engine::scan_path(DEMO_UPDATE_SAMPLE, signatures.database.get(), names.database.get());
    ASSERT_NE(scan.detection, nullptr);
    EXPECT_STREQ(scan.detection, "Varnolex.Demo.UpdateMatch");
}

TEST_F(DemoUpdate, TheModulePackageRecordsItselfInTheVersionList) {
    // The package must keep the first line and put its version in place of the second ("0"). It
    // must also add a third line naming itself, all with CRLF endings kept.
    const auto run = install_and_run(module_ + ".exe", "Update/Program", "./" + module_ + ".exe");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string list = read_file(dir_.file("installed.txt"));
    const auto lines = platform::split_text_lines(list);
    ASSERT_EQ(lines.size(), 3u) << list;
    EXPECT_EQ(lines[0], "0.1.0");
    EXPECT_EQ(lines[1], module_);
    EXPECT_TRUE(lines[2].starts_with("Module package " + module_ + " installed ")) << lines[2];
    EXPECT_TRUE(list.ends_with("\r\n"));
}

}  // namespace
