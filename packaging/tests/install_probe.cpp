// install_probe: what the install test does as a user of the installed product, through the
// installed libraries and the data root they find. The test copies it beside the installed
// programs, so its folder is /opt/varnolex as theirs is, and removes it again; it is never
// packaged.
//   install_probe scan PATH             prints the scan server's verdict on PATH
//   install_probe quarantine PATH       prints the quarantined copy's path, or "-1"
//   install_probe restore COPY FORMER   prints "restored" or "not restored: REASON"
//   install_probe autostart add|remove  registers or removes the resident program's start at the
//                                       calling user's logon (in that user's own entry)
//   install_probe set-setting KEY VALUE asks the scan server to set a key of root's "vam.ini", as
//                                       the settings page and the schedule editor do; prints the
//                                       server's reason when it does not
//   install_probe run PATH              executes PATH; prints why the execution failed
//   install_probe update                runs the update as the resident program's automatic
//                                       update does; prints its log
// Exit status 0 when the step did what it asked, 1 when not, 2 on wrong usage.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "companions/guardian/headless_scan_server_restart.h"
#include "companions/quarantine/include/quarantine.h"
#include "gui/settings/settings_request.h"
#include "gui/updates/headless_update_run.h"
#include "platform/app_paths.h"
#include "platform/autostart.h"
#include "platform/message_socket.h"
#include "platform/service_control_factory.h"
#include "test_support/daemon_harness.h"

namespace {

constexpr const char* kStartupEntryName = "VarnolexAV";

int scan(const std::string& path) {
    const auto verdicts =
        vams_test::exchange(platform::request_socket_name(), platform::verdict_socket_name(::getuid()), {path + "|0"});
    if (!verdicts || verdicts->empty()) {
        std::cerr << "install_probe: no verdict from the scan server\n";
        return 1;
    }
    std::cout << verdicts->front() << "\n";
    return 0;
}

int quarantine(const std::string& path) {
    std::vector<char> result(4096);
    move_to_quarantine(path.c_str(), result.data(), result.size());
    const std::string copy = result.data();
    std::cout << copy << "\n";
    return copy == "-1" ? 1 : 0;
}

int restore(const std::string& copy, const std::string& former) {
    std::vector<char> result(4096);
    restore_from_quarantine(copy.c_str(), former.c_str(), result.data(), result.size());
    const std::string answer = result.data();
    std::cout << answer << "\n";
    return answer == "restored" ? 0 : 1;
}

int autostart(const std::string& action) {
    platform::Autostart entries;
    if (action == "add") {
        if (entries.add(kStartupEntryName, platform::program_root() + "/guardian")) return 0;
        std::cerr << "install_probe: " << entries.last_error() << "\n";
        return 1;
    }
    const auto removal = entries.remove(kStartupEntryName);
    if (removal == platform::Autostart::Removal::Removed) return 0;
    std::cerr << "install_probe: not removed: " << entries.last_error() << "\n";
    return 1;
}

int set_setting(const std::string& key, const std::string& value) {
    const auto request = settings::format_settings_request({{key, value}});
    if (!request) return 2;
    const std::string why = settings::send_settings_request(platform::settings_socket_name(), *request);
    if (why.empty()) return 0;
    std::cout << why << "\n";
    return 1;
}

// An update run as the resident program's automatic update makes it, its log on standard
// output; 0 when it completed.
class PrintedRun final : public updates::RunView {
public:
    void clear_log() override {}
    void append_log(const std::string& line) override { std::cout << line << "\n" << std::flush; }
    void set_progress(int) override {}
    void set_stop_enabled(bool) override {}
    void show_update_page() override {}
    void show_tray_notice(const std::string&, const std::string& text) override { append_log(text); }
    void show_completion() override { completed = true; }
    void wait(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    bool stop_requested() const override { return false; }
    bool completed = false;
};

int run_update(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const auto control = platform::make_service_control();
    const std::string data_root = platform::data_root();
    const auto log = [](const std::string& line) { std::cout << line << "\n"; };
    const auto wait = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    guardian::HeadlessScanServerRestart restart(*control, data_root, wait, log,
                                                std::string(platform::kDefaultInstance));
    PrintedRun view;
    try {
        updates::run_headless_update({data_root, data_root + "/vam.ini"}, restart, view);
    } catch (const std::exception& e) {
        std::cout << "update failed: " << e.what() << "\n";
        return 1;
    }
    return view.completed ? 0 : 1;
}

// Only a failed execve returns: real-time protection's refusal is EPERM, where a file that is
// no program at all fails with ENOEXEC.
int run(const std::string& path) {
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    std::cout << std::strerror(errno) << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "scan") return scan(args[1]);
    if (args.size() == 2 && args[0] == "quarantine") return quarantine(args[1]);
    if (args.size() == 3 && args[0] == "restore") return restore(args[1], args[2]);
    if (args.size() == 2 && args[0] == "autostart" && (args[1] == "add" || args[1] == "remove"))
        return autostart(args[1]);
    if (args.size() == 3 && args[0] == "set-setting") return set_setting(args[1], args[2]);
    if (args.size() == 2 && args[0] == "run") return run(args[1]);
    if (args.size() == 1 && args[0] == "update") return run_update(argc, argv);
    std::cerr << "usage: install_probe scan PATH | quarantine PATH | restore COPY FORMER | autostart add|remove | "
                 "set-setting KEY VALUE | run PATH | update\n";
    return 2;
}
