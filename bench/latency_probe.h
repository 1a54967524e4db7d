// Event latency of the main thread: a probe thread posts a time-stamped call to the main thread
// every interval, and the main thread records how late it ran.
#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace bench {

// Stopping runs the calls still queued.
class LatencyProbe {
public:
    LatencyProbe(QObject& main_thread_object, std::chrono::milliseconds interval)
        : target_(main_thread_object), thread_([this, interval] { post_until_stopped(interval); }) {}
    ~LatencyProbe() { stop(); }
    LatencyProbe(const LatencyProbe&) = delete;  // the thread holds this
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    void stop() {
        if (!thread_.joinable()) return;
        stopped_ = true;
        thread_.join();
        QCoreApplication::sendPostedEvents(&target_, QEvent::MetaCall);
    }
    // Milliseconds at the given fraction of the sorted samples (0.5 median, 1.0 max).
    double quantile_ms(double fraction) {
        if (samples_.empty()) return 0;
        std::ranges::sort(samples_);
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples_.size() - 1));
        return std::chrono::duration<double, std::milli>(samples_[index]).count();
    }
    std::size_t count() const { return samples_.size(); }

private:
    void post_until_stopped(std::chrono::milliseconds interval) {
        while (!stopped_) {
            const std::chrono::steady_clock::time_point posted = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                &target_, [this, posted] { samples_.push_back(std::chrono::steady_clock::now() - posted); },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(interval);
        }
    }

    QObject& target_;
    std::vector<std::chrono::steady_clock::duration> samples_;  // main thread only
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

}  // namespace bench
