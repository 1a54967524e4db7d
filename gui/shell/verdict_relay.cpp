#include "gui/shell/verdict_relay.h"

#include <QCoreApplication>
#include <chrono>
#include <utility>

#include "gui/common/error_report.h"

VerdictRelay::VerdictRelay(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void VerdictRelay::deliver(const platform::PeerCredentials& peer, std::string message) {
    {
        // One verdict at a time, whichever connection brings it: the handler works on one
        // current detection, and the threat prompt must not open over itself. A second
        // connection's verdict waits here until the first one's handler has returned.
        std::unique_lock lock(mutex_);
        turn_.wait(lock, [this] { return closed_ || inFlight_ == 0; });
        if (closed_) return;
        ++inFlight_;
    }
    QMetaObject::invokeMethod(
        this,
        [this, &peer, &message] {
            if (closedOnMain_) return;
            ++running_;
            vam::run_handler([&] { handler_(peer, message); });
            if (--running_ == 0 && whenIdle_)
                QMetaObject::invokeMethod(this, std::exchange(whenIdle_, {}), Qt::QueuedConnection);
        },
        Qt::BlockingQueuedConnection);
    const std::lock_guard lock(mutex_);
    --inFlight_;
    returned_.notify_all();
    turn_.notify_one();
}

void VerdictRelay::whenIdle(std::function<void()> action) {
    if (running_ == 0)
        action();
    else
        whenIdle_ = std::move(action);
}

void VerdictRelay::close() {
    closedOnMain_ = true;
    std::unique_lock lock(mutex_);
    closed_ = true;
    turn_.notify_all();
    // A sink counted in flight has posted its call or is about to: each round runs what has been
    // posted (as a no-op) and waits a little for the rest. Handlers running below this call on
    // the main thread's stack return only after it.
    while (inFlight_ > running_) {
        lock.unlock();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        lock.lock();
        returned_.wait_for(lock, std::chrono::milliseconds(10), [this] { return inFlight_ <= running_; });
    }
}
