// The scan server supervision's dialogs and pauses as the program has them: message boxes and
// real sleeps.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "gui/scanlink/scan_server_supervisor.h"

// Message boxes: the OK ones go through vam::MessageBoxes (recordable in tests).
class MessageBoxSupervisionDialogs final : public scanlink::SupervisionDialogs {
public:
    Answer ask_error(const std::string& text) override;
    void show_error(const std::string& text) override;
    void show_information(const std::string& text) override;
    void report_error(const std::string& text) override;
};

// Other dialogs, with what a release of the service control shows (the update page's progress).
class ReleaseShowingDialogs final : public scanlink::SupervisionDialogs {
public:
    ReleaseShowingDialogs(scanlink::SupervisionDialogs& dialogs, std::function<void()> released)
        : dialogs_(dialogs), released_(std::move(released)) {}

    Answer ask_error(const std::string& text) override { return dialogs_.ask_error(text); }
    void show_error(const std::string& text) override { dialogs_.show_error(text); }
    void show_information(const std::string& text) override { dialogs_.show_information(text); }
    void report_error(const std::string& text) override { dialogs_.report_error(text); }
    void service_control_released() override {
        dialogs_.service_control_released();
        released_();
    }

private:
    scanlink::SupervisionDialogs& dialogs_;
    std::function<void()> released_;
};

class SleepPauses final : public scanlink::Pauses {
public:
    void sleep(std::chrono::milliseconds duration) override;
};

// Waits in a local event loop, so the window stays responsive through an update's restart.
class EventLoopPauses final : public scanlink::Pauses {
public:
    void sleep(std::chrono::milliseconds duration) override;
};
