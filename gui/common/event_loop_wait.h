// A wait that keeps the program's events running (the window repaints, the tray answers).
#pragma once
#include <chrono>

namespace vam {

void wait_in_event_loop(std::chrono::milliseconds duration);

}  // namespace vam
