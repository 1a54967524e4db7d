// The scan server's settings socket: root and the product's administrators change the settings
// root obeys (vam.ini and the exclusion list of the data folder, which only root may write)
// by asking the server, which checks who asks and every value before it writes
// (gui/settings/settings_request.h has the messages).
#pragma once
#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_socket.h"

namespace vams {

class SettingsService {
public:
    // administrators: the group whose members may ask; gid_t(-1): root alone.
    SettingsService(std::string data_root, gid_t administrators);

    // The answer to one request of a client with these credentials and supplementary groups:
    // "ok" once the file was replaced whole, or "refused: REASON" with the file as it was. Safe
    // from any thread; changes are made one at a time, each on the file as the last one left it.
    std::string answer(const platform::PeerCredentials& peer, const std::vector<gid_t>& groups,
                       std::string_view message);

private:
    bool may_change(const platform::PeerCredentials& peer, const std::vector<gid_t>& groups) const;

    const std::string data_root_;
    const gid_t administrators_;
    std::mutex writing_;
};

}  // namespace vams
