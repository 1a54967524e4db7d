#include "platform/message_socket.h"

namespace platform {

namespace {
// Abstract names start with a NUL byte and leave nothing on disk.
std::string prefix(std::string_view instance) {
    return std::string(1, '\0') + std::string(instance) + "/";
}
}  // namespace

std::string request_socket_name(std::string_view instance) {
    return prefix(instance) + "vavvsep02";
}

std::string settings_socket_name(std::string_view instance) {
    return prefix(instance) + "vamsettings";
}

std::string verdict_socket_name(uid_t uid, std::string_view instance) {
    return prefix(instance) + "vavvsep01/" + std::to_string(uid);
}

}  // namespace platform
