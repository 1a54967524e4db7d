// The line "Scanning: N files, R files/s, M:SS elapsed" that a long scan keeps up to date on a
// terminal's standard error. Never shown when standard error is not a terminal, so logs and
// pipes get the results only.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vamscan {

class ProgressLine {
public:
    using Count = std::function<std::size_t()>;

    // files_done is read from the drawing thread: it must be safe to call from there.
    explicit ProgressLine(Count files_done);
    ~ProgressLine();  // stops and clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Runs print with the line cleared and kept off the terminal, and flushes standard output
    // afterwards when it shares the terminal, so result lines and messages never mix with it.
    void above(const std::function<void()>& print);

    // The line for a count and a time; what the terminal is shown.
    static std::string text(std::size_t files, std::chrono::steady_clock::duration elapsed);

private:
    void draw_loop(const std::stop_token& stop);
    void clear();

    Count files_done_;
    bool shown_on_terminal_ = false;
    bool output_on_terminal_ = false;
    bool visible_ = false;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread drawer_;
};

}  // namespace vamscan
