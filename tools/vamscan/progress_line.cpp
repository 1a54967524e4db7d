/*
 * Keeps the progress line on standard error from a thread of its own while results are printed
 * from the scanning thread. One mutex guards visible_ and every write to the terminal, so a result
 * never lands in the middle of the line. The drawer is started only when standard error is a
 * terminal: it waits kFirstDraw, then rewrites the line every kRedraw behind kClearLine. above()
 * clears the line under the lock, runs the print and flushes, and the line comes back at the next
 * redraw. The destructor joins the drawer before its last clear, so no redraw can follow that
 * clear.
 */
#include "tools/vamscan/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/write_all.h"

namespace vamscan {
namespace {

// A scan shorter than this shows no line at all; a shown line changes this often.
constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

ProgressLine::ProgressLine(Count files_done)
    : files_done_(std::move(files_done)),
      shown_on_terminal_(::isatty(STDERR_FILENO) == 1),
      output_on_terminal_(::isatty(STDOUT_FILENO) == 1),
      started_(std::chrono::steady_clock::now()) {
    if (shown_on_terminal_) drawer_ = std::jthread([this](const std::stop_token& stop) { draw_loop(stop); });
}

ProgressLine::~ProgressLine() {
    if (!drawer_.joinable()) return;
    drawer_.request_stop();
    drawer_.join();
    std::lock_guard lock(mutex_);
    clear();
}

// For example, 300 files after 125.4 s gives a rate of 2.39, which prints as "2", and a whole 125
// seconds prints as "2:05". A zero elapsed time gives rate 0, not a division by zero.
std::string ProgressLine::text(std::size_t files, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const auto whole = static_cast<long long>(seconds);
    const double rate = seconds > 0 ? static_cast<double>(files) / seconds : 0.0;
    char line[96];
    std::snprintf(line, sizeof line, "Scanning: %zu files, %.0f files/s, %lld:%02lld elapsed", files, rate, whole / 60,
                  whole % 60);
    return line;
}

void ProgressLine::above(const std::function<void()>& print) {
    if (!shown_on_terminal_) {
        print();
        return;
    }
    std::lock_guard lock(mutex_);
    clear();
    print();
    std::cerr.flush();
    if (output_on_terminal_) std::cout.flush();
}

void ProgressLine::clear() {
    if (!visible_) return;
    platform::write_all(STDERR_FILENO, kClearLine);
    visible_ = false;
}

void ProgressLine::draw_loop(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // The predicate is always false, so each wait ends only on its timeout or on a stop request.
    wake_.wait_for(lock, stop, kFirstDraw, [] { return false; });
    while (!stop.stop_requested()) {
        const std::string line = kClearLine + text(files_done_(), std::chrono::steady_clock::now() - started_);
        platform::write_all(STDERR_FILENO, line);
        visible_ = true;
        wake_.wait_for(lock, stop, kRedraw, [] { return false; });
    }
}

}  // namespace vamscan
