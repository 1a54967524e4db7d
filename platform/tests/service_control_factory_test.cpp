// Which backend a program uses, decided from where it runs and what the init script starts.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/app_paths.h"
#include "platform/service_control_factory.h"
#include "platform/staged_service_control.h"
#include "test_support/test_support.h"

namespace {

using platform::ServiceBackend;
using test_support::RowName;

// In the texts "@" stands for the program root of the row.
struct ChoiceRow {
    const char* name;
    const char* program_root;  // nullptr: a scratch folder
    // nullopt means no file is written, so a missing script or defaults file is tested.
    std::optional<std::string> init_script;
    std::optional<std::string> defaults;
    std::optional<std::string> daemon;  // what init_script_daemon() answers
    ServiceBackend expected;
};
void PrintTo(const ChoiceRow& row, std::ostream* out) {
    *out << row.name;
}

// A script whose DAEMON is the installed program, never a scratch root.
const std::string kPackagedScript = "#!/bin/sh\nNAME=vams\nDAEMON=/opt/varnolex/vams\nPIDFILE=/run/vams.pid\n";

// Rows cover these cases. The defaults file overrides the script, and only when a script exists.
// The last DAEMON assignment wins. Export and quotes are stripped, and values end at a blank. A
// path through ".." still matches, since "@/../app/vams" is the root's own vams. A $ expansion
// leaves the script's value in force. A close name such as vams2, or another variable, never
// counts.
const ChoiceRow kChoiceRows[] = {
    {"installed_root", "/opt/varnolex", std::nullopt, std::nullopt, std::nullopt, ServiceBackend::System},
    {"build_tree_without_service", nullptr, std::nullopt, std::nullopt, std::nullopt, ServiceBackend::Staged},
    {"service_runs_another_copy", nullptr, kPackagedScript, std::nullopt, "/opt/varnolex/vams", ServiceBackend::Staged},
    {"script_names_our_program", nullptr, "#!/bin/sh\nDAEMON=@/vams\n", std::nullopt, "@/vams", ServiceBackend::System},
    {"defaults_point_at_our_program", nullptr, kPackagedScript, "DAEMON=\"@/vams\"\n", "@/vams",
     ServiceBackend::System},
    {"exported_single_quoted", nullptr, kPackagedScript, "# local build\nexport DAEMON='@/vams'\n", "@/vams",
     ServiceBackend::System},
    {"last_assignment_wins", nullptr, kPackagedScript, "DAEMON=@/vams\nDAEMON=/usr/local/bin/vams\n",
     "/usr/local/bin/vams", ServiceBackend::Staged},
    {"value_ends_at_blank_or_semicolon", nullptr, kPackagedScript, "DAEMON=@/vams # ours\n", "@/vams",
     ServiceBackend::System},
    {"path_through_dot_dot", nullptr, kPackagedScript, "DAEMON=@/../app/vams\n", "@/../app/vams",
     ServiceBackend::System},
    {"similar_name_is_not_ours", nullptr, kPackagedScript, "DAEMON=@/vams2\n", "@/vams2", ServiceBackend::Staged},
    {"expansions_are_not_guessed", nullptr, kPackagedScript, "DAEMON=$HOME/vams\n", "/opt/varnolex/vams",
     ServiceBackend::Staged},
    {"defaults_without_a_script", nullptr, std::nullopt, "DAEMON=@/vams\n", std::nullopt, ServiceBackend::Staged},
    {"other_variables_ignored", nullptr, "#!/bin/sh\nMY_DAEMON=@/vams\nDAEMON_ARGS=@/vams\n", std::nullopt,
     std::nullopt, ServiceBackend::Staged},
};

// Replaces each "@" with the root and passes nullopt through, so an expected "no daemon" compares
// directly.
std::optional<std::string> with_root(const std::optional<std::string>& text, const std::string& root) {
    if (!text) return std::nullopt;
    std::string out;
    for (const char c : *text) out += c == '@' ? root : std::string(1, c);
    return out;
}

class BackendChoice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(BackendChoice, FollowsWhereTheProgramRunsAndWhatTheServiceStarts) {
    const ChoiceRow& row = GetParam();
    test_support::TempDir dir;
    std::filesystem::create_directory(dir.file("app"));
    // Rows with no fixed root use the scratch "app" folder. The ".." row relies on that folder
    // being named app.
    const std::string root = row.program_root ? row.program_root : dir.file("app");
    const std::string script = dir.file("init.d-vams");
    const std::string defaults = dir.file("default-vams");
    if (const auto text = with_root(row.init_script, root)) test_support::write_file(script, *text);
    if (const auto text = with_root(row.defaults, root)) test_support::write_file(defaults, *text);

    // The parsed daemon and the backend choice are checked together, so a wrong choice can be
    // traced to the parse.
    EXPECT_EQ(platform::init_script_daemon(script, defaults), with_root(row.daemon, root));
    EXPECT_EQ(platform::choose_service_backend(root, script, defaults), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BackendChoice, ::testing::ValuesIn(kChoiceRows), RowName{});

struct PrivilegeRow {
    const char* name;
    bool root;
    bool administrator;
    bool sudo_installed;
    // The command prefix used to reach the service. Empty means it is run without one.
    std::vector<std::string> expected;
};
void PrintTo(const PrivilegeRow& row, std::ostream* out) {
    *out << row.name;
}

// Only an administrator who is not root goes through sudo; nobody else ever calls it.
const PrivilegeRow kPrivilegeRows[] = {
    {"administrator_uses_sudo", false, true, true, {"/usr/bin/sudo", "-n"}},
    {"root_needs_nothing", true, true, true, {}},
    {"root_outside_the_group", true, false, true, {}},
    {"other_user_never_calls_sudo", false, false, true, {}},
    {"administrator_without_sudo", false, true, false, {}},
};

class ServicePrivilege : public ::testing::TestWithParam<PrivilegeRow> {};

// An administrator gets no prefix when sudo is not installed, the same as root or another user.
TEST_P(ServicePrivilege, IsSudoForAnAdministratorWhoIsNotRoot) {
    const PrivilegeRow& row = GetParam();
    EXPECT_EQ(platform::service_privilege_command(row.root, row.administrator, row.sudo_installed), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ServicePrivilege, ::testing::ValuesIn(kPrivilegeRows), RowName{});

// The effective group's name must be found, and a group name that does not exist must not be.
TEST(ProcessInGroup, HoldsItsOwnGroupAndNoneThatDoesNotExist) {
    const struct group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr) << "the test's own group has no name";
    EXPECT_TRUE(platform::process_in_group(own->gr_name));
    EXPECT_FALSE(platform::process_in_group("varnolex-no-such-group"));
}

TEST(MakeServiceControl, ThisTestProgramGetsTheStagedDaemonBesideIt) {
    // No init script on any machine runs a vams beside this test program.
    const auto control = platform::make_service_control();
    // The cast fails unless the factory picked the staged backend.
    const auto* staged = dynamic_cast<const platform::StagedServiceControl*>(control.get());
    ASSERT_NE(staged, nullptr);
    // The staged pid file lives in the program root.
    EXPECT_EQ(staged->pid_file(), platform::program_root() + "/vams.pid");
    // No staged daemon is running beside the test binary, so the state reads stopped.
    EXPECT_EQ(control->current_state(), platform::service_state::kStopped);
}

}  // namespace
