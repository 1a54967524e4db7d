// The scratch application folder the quarantine tests run libquarantine.so in: the library and
// a small driver are copied there, so the library's data root (the driver's folder) is a fresh
// folder with real files.
#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace quarantine_test {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr uid_t kNobody = 65534;

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline uid_t owner_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A tmpfs mounted for the length of a test; only root may mount.
class TmpfsMount {
public:
    TmpfsMount(const std::string& where, const std::string& options) : where_(where) {
        if (!test_support::is_root()) {
            error_ = "mounting a tmpfs needs root";
        } else if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
        }
    }
    ~TmpfsMount() {
        if (error_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string where_;
    std::string error_;
};

class QuarantineAbi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);  // reachable when a case drops to nobody
        for (const auto& folder : {app_, files_}) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        fs::copy_file(QUARANTINE_DRIVER, app_ + "/quarantine_driver");
        fs::copy_file(QUARANTINE_LIBRARY, app_ + "/libquarantine.so");
    }

    ProgramResult drive(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), app_ + "/quarantine_driver");
        return test_support::run_program(arguments);
    }
    std::string move(const std::string& path) const {
        const auto r = drive({"move", path});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
    std::string restore(const std::string& copy, const std::string& former) const {
        const auto r = drive({"restore", copy, former});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }

    std::string make_file(const std::string& path, std::string_view content, mode_t mode = 0644) const {
        write_file(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string copy_of(const std::string& name) const { return quarantine_ + "/" + name; }
    std::string index_bytes() const { return read_file(quarantine_ + "/check_in.txt"); }
    bool mode_record_of(const std::string& name) const { return exists(quarantine_ + "/.varnolex-modes/" + name); }

    TempDir root_;
    // By its real path: the index records paths with their folders' links resolved.
    const std::string real_root_ = fs::canonical(root_.path()).string();
    const std::string app_ = real_root_ + "/app";
    const std::string files_ = real_root_ + "/files";
    const std::string quarantine_ = app_ + "/Quarantine";
};

}  // namespace quarantine_test
