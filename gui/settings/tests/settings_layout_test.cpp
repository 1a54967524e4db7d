// Where the window keeps its settings: which data root file is the user's own, where the user's
// own file lives, and which file each setting is read from.
#include "gui/settings/settings_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "gui/settings/settings_file.h"
#include "test_support/test_support.h"

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST(SettingsLayout, TheUsersFileFollowsTheXdgRule) {
    struct Case {
        const char* name;
        const char* config_home;
        const char* expected;
    };
    const Case cases[] = {
        {"config_home_set", "/srv/cfg", "/srv/cfg/varnolex/vam.ini"},
        {"config_home_unset", nullptr, "/home/ann/.config/varnolex/vam.ini"},
        {"config_home_empty", "", "/home/ann/.config/varnolex/vam.ini"},
        // A relative value is to be ignored, not taken from wherever the program started.
        {"config_home_relative", "cfg", "/home/ann/.config/varnolex/vam.ini"},
    };
    const ScopedVariable home("HOME", "/home/ann");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedVariable config("XDG_CONFIG_HOME", c.config_home);
        EXPECT_EQ(settings::user_settings_file(), c.expected);
    }
}

// The staged folder is the user's; the installed data root, whose file is root's, is not. A
// missing file counts as its folder's.
TEST(SettingsLayout, TheDataRootsFileIsOwnWhenItsOwnerIsTheUser) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to give files to another account";
    const test_support::TempDir dir;
    const std::string file = dir.file("vam.ini");
    EXPECT_TRUE(settings::settings_file_is_own(file)) << "missing, in our folder";
    test_support::write_file(file, "[Settings]\n");
    EXPECT_TRUE(settings::settings_file_is_own(file));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(settings::settings_file_is_own(file));
    ::unlink(file.c_str());
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(settings::settings_file_is_own(file)) << "missing, in another account's folder";
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
}

TEST(SettingsLayout, EachSettingIsReadFromTheFileThatHoldsIt) {
    using settings::Setting;
    const auto shared = settings::IniFile::parse("[Settings]\nAction=3\nScanPace=1\nRealtimeProtection=0\n");
    const auto own = settings::IniFile::parse("[Settings]\nAction=1\nRealtimeProtection=1\n");
    EXPECT_EQ(settings::read_user_setting(Setting::Action, shared, own), 1) << "the user's own";
    EXPECT_EQ(settings::read_user_setting(Setting::ScanPace, shared, own), 1)
        << "the data root's until the user has it";
    EXPECT_EQ(settings::read_user_setting(Setting::RealtimeProtection, shared, own), 0) << "root's alone";
    EXPECT_EQ(settings::read_user_setting(Setting::MaxFileSize, shared, own), 100) << "neither has it";
}

}  // namespace
