/*
 * Forwards each scan-run request to whatever link current_link_ returns at call time. With no
 * link, prepare_run fails, send reports LinkDown, drain does nothing and wait_for_room reports
 * room at once.
 */
#include "gui/scanning/link_requests.h"

namespace scanning {

bool LinkRequests::prepare_run() {
    scanlink::ScanLink* link = current_link_();
    return link && link->prepare_run();
}

scanlink::ScanLink::SendResult LinkRequests::send(const std::string& path, int level) {
    scanlink::ScanLink* link = current_link_();
    if (!link) return scanlink::ScanLink::SendResult::LinkDown;
    return link->send_scan_request(path, level);
}

void LinkRequests::drain() {
    if (scanlink::ScanLink* link = current_link_()) link->drain();
}

bool LinkRequests::wait_for_room(std::size_t limit, std::chrono::milliseconds timeout) {
    scanlink::ScanLink* link = current_link_();
    return !link || link->wait_for_room(limit, timeout);
}

}  // namespace scanning
