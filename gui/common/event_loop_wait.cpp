/*
 * Runs a local event loop until a single-shot timer quits it after the duration.
 */
#include "gui/common/event_loop_wait.h"

#include <QEventLoop>
#include <QTimer>

namespace vam {

void wait_in_event_loop(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace vam
