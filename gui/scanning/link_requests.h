// The scan run's requests over the window's scan link. The link is made after the window and
// destroyed when it closes, possibly from inside a walk, so it is looked up for every call: a
// missing link is a link that is down.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "gui/scanlink/requested_paths.h"
#include "gui/scanlink/scan_link.h"
#include "gui/scanning/scan_run.h"

namespace scanning {

class LinkRequests final : public RequestSender {
public:
    using CurrentLink = std::function<scanlink::ScanLink*()>;
    LinkRequests(CurrentLink current_link, scanlink::RequestedPaths& requested)
        : current_link_(std::move(current_link)), requested_(requested) {}

    bool prepare_run() override;
    scanlink::ScanLink::SendResult send(const std::string& path, int level) override;
    void drain() override;
    bool wait_for_room(std::size_t limit, std::chrono::milliseconds timeout) override;

private:
    const CurrentLink current_link_;
    scanlink::RequestedPaths& requested_;
};

}  // namespace scanning
