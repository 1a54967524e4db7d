// The windowed program's side of the scanning interfaces: the threat prompt, the counter labels,
// the supervision dialogs and pauses, and the hand-over of verdicts to the main thread.
#pragma once
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "gui/scanlink/scan_server_supervisor.h"
#include "gui/scanning/detection_handling.h"
#include "platform/message_socket.h"

class QLabel;
class ThreatPrompt;

// "Apply to all" is decided by the handler's PromptMemory alone: once ticked, the handler no
// longer asks, so ThreatPrompt's own shortcut is never reached through this adapter.
class ThreatPromptQuestion final : public scanning::ActionQuestion {
public:
    explicit ThreatPromptQuestion(ThreatPrompt& prompt) : prompt_(prompt) {}
    scanning::PromptAnswer ask(const scanning::PromptRequest& request) override;

private:
    ThreatPrompt& prompt_;
    std::string detectionName_;
};

class LabelCounters final : public scanning::CounterLabels {
public:
    LabelCounters(QLabel& detections, QLabel& cured) : detections_(detections), cured_(cured) {}
    void detections_raised(std::int32_t count) override;
    void cured_raised(std::int32_t count) override;

private:
    QLabel& detections_;
    QLabel& cured_;
};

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

// Carries each verdict from a socket I/O thread to the main thread with a blocking queued call,
// so the connection reads its next verdict only after the handler has run; verdicts of other
// connections wait their turn, so handlers never overlap.
//
// Teardown: ScanLink's destructor joins the I/O threads, and one of them may be blocked waiting
// for the main thread. close() (main thread, before the link is destroyed) refuses new verdicts,
// then runs the queued calls as no-ops until every sink call in flight has returned, except the
// ones whose handlers run further down the main thread's stack (the window closed while the
// threat prompt is up): their threads are free only once those handlers return, so the link is
// destroyed through whenIdle().
class VerdictRelay final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const platform::PeerCredentials&, const std::string&)>;
    explicit VerdictRelay(Handler handler, QObject* parent = nullptr);

    // Any thread: the ScanLink sink.
    void deliver(const platform::PeerCredentials& peer, std::string message);
    // Main thread. Idempotent.
    void close();
    // Main thread: runs `action` now when no handler is running, otherwise once the last one
    // has returned and its I/O thread has been released (queued, so only then).
    void whenIdle(std::function<void()> action);

private:
    const Handler handler_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::condition_variable turn_;    // a verdict may go to the main thread: none is in flight
    bool closed_ = false;             // guarded by mutex_
    int inFlight_ = 0;                // guarded by mutex_
    bool closedOnMain_ = false;       // main thread only
    int running_ = 0;                 // handlers running on the main thread (close() may be nested in one)
    std::function<void()> whenIdle_;  // main thread only
};
