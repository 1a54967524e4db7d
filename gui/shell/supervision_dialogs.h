// The scan server supervision's dialogs and pauses as the program has them: message boxes and
// real sleeps.
#pragma once
#include <chrono>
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

class SleepPauses final : public scanlink::Pauses {
public:
    void sleep(std::chrono::milliseconds duration) override;
};
