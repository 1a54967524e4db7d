// The hand-over of verdicts from the socket I/O threads to the main thread.
#pragma once
#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/message_socket.h"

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
