// What the scan server supervision needs of the scan link to re-link after it has started or
// restarted the scan server. The windowed program's main window provides it (its hidden
// "startconnection" button runs the same set-up).
#pragma once

namespace scanlink {

class RequestRelinker {
public:
    virtual ~RequestRelinker() = default;
    // The link set-up again: a new verdict server and a new request client, connected once.
    virtual bool startconnection() = 0;
    // One more connect of the current request client; true when it is connected.
    virtual bool connect_again() = 0;
};

}  // namespace scanlink
