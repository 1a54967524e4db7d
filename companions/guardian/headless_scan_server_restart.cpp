/*
 * Adapts ScanServerSupervisor to the update run with no window. LoggedDialogs sends every dialog
 * text to the log and answers No to each question. WaitPauses routes the supervisor's sleeps
 * through the given wait. AnswerProbe counts the server as answering when a connection to its
 * request socket succeeds. Parts owns these three and the supervisor, built in declaration order
 * so that the supervisor's references point at members already constructed.
 */
#include "companions/guardian/headless_scan_server_restart.h"

#include "gui/updates/update_error.h"
#include "platform/message_client.h"
#include "platform/message_socket.h"

namespace guardian {
namespace {

class LoggedDialogs final : public scanlink::SupervisionDialogs {
public:
    explicit LoggedDialogs(HeadlessScanServerRestart::Log log) : log_(std::move(log)) {}
    Answer ask_error(const std::string& text) override {
        log_(text);
        // Every question is answered No at once, with nobody asked.
        return Answer::No;
    }
    void show_error(const std::string& text) override { log_(text); }
    void show_information(const std::string& text) override { log_(text); }
    void report_error(const std::string& text) override { log_(text); }

private:
    HeadlessScanServerRestart::Log log_;
};

class WaitPauses final : public scanlink::Pauses {
public:
    explicit WaitPauses(HeadlessScanServerRestart::Wait wait) : wait_(std::move(wait)) {}
    void sleep(std::chrono::milliseconds duration) override { wait_(duration); }

private:
    HeadlessScanServerRestart::Wait wait_;
};

// Nothing of ours links to the server here: it answers once its request socket takes a
// connection, which is let go at once.
class AnswerProbe final : public scanlink::RequestRelinker {
public:
    explicit AnswerProbe(std::string instance) : socket_(platform::request_socket_name(instance)) {}
    bool startconnection() override { return answers(); }
    bool connect_again() override { return answers(); }

private:
    bool answers() const {
        // Each probe opens a fresh client and drops it when answers() returns.
        platform::MessageClient client(socket_, {});
        return client.try_connect();
    }
    std::string socket_;
};

}  // namespace

class HeadlessScanServerRestart::Parts {
public:
    // dialogs takes a copy of log before the supervisor, initialised last, takes log by move.
    Parts(platform::ServiceControl& control, const std::string& data_root, Wait wait, Log log, std::string instance)
        : dialogs(log),
          pauses(std::move(wait)),
          probe(std::move(instance)),
          supervisor(control, dialogs, pauses, probe, data_root + "/installed.txt", std::move(log)) {}

    LoggedDialogs dialogs;
    WaitPauses pauses;
    AnswerProbe probe;
    scanlink::ScanServerSupervisor supervisor;
};

HeadlessScanServerRestart::HeadlessScanServerRestart(platform::ServiceControl& control, std::string data_root,
                                                     Wait wait, Log log, std::string instance)
    : parts_(std::make_unique<Parts>(control, data_root, std::move(wait), std::move(log), std::move(instance))) {}

HeadlessScanServerRestart::~HeadlessScanServerRestart() = default;

// Only SupervisionError becomes an UpdateError carrying its text; other exceptions pass through
// unchanged.
void HeadlessScanServerRestart::restart(std::chrono::milliseconds pause) {
    try {
        parts_->supervisor.RestartScanServer(pause);
    } catch (const scanlink::SupervisionError& error) {
        throw updates::UpdateError(error.what());
    }
}

void HeadlessScanServerRestart::relink() {
    parts_->supervisor.RelinkAfterRestart();
}

}  // namespace guardian
