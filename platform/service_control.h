// Starting, stopping and querying the scan server daemon (vams) from the windowed program.
//
// Errors: the operations never throw (except std::bad_alloc). A call that fails returns
// false / 0 / std::nullopt and leaves a sentence for the user in last_error(), carrying the
// system's reason (strerror text or what the init system printed). Every call clears
// last_error() first, so it is empty after a call that succeeded.
//
// Objects are not thread-safe: use one from one thread (the GUI thread).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"

namespace platform {

// The display name the init system shows for the daemon, and its key (service) name.
inline constexpr std::string_view kServiceDisplayName = "Varnolex AM Scan Server";
inline constexpr std::string_view kServiceKeyName = "vams";

// Service state codes, numbered as the windowed program expects them.
namespace service_state {
inline constexpr int kUnknown = 0;  // the state could not be read; last_error() says why
inline constexpr int kStopped = 1;
inline constexpr int kStartPending = 2;
inline constexpr int kStopPending = 3;
inline constexpr int kRunning = 4;  // the only code that means "running"
inline constexpr int kContinuePending = 5;
inline constexpr int kPausePending = 6;
inline constexpr int kPaused = 7;
}  // namespace service_state

// Display names compare ignoring ASCII case, as service managers compare them.
inline bool same_display_name(std::string_view a, std::string_view b) {
    return equal_ignoring_ascii_case(a, b);
}

class ServiceControl {
public:
    virtual ~ServiceControl() = default;

    // One of the service_state codes. Our backends report only 0, 1, 3 and 4: 3 while a stop
    // this object requested is still under way (start() refuses then).
    virtual int current_state() = 0;
    // Starts the daemon; true once it has been launched (or already runs). A daemon that
    // exits soon after launch may show up only as stopped in current_state(). False, with
    // the reason, while this object's stop is under way, and once after a stop of this
    // object that the service manager refused: a restart must not report the old daemon as
    // started.
    virtual bool start() = 0;
    // Asks for the stop and returns without waiting for the daemon to exit; current_state()
    // reads 3 for as long as the stop is under way. False, with the system's reason, when the
    // request is refused on the spot (no right to signal the daemon, no service command); a
    // refusal that comes only once the stop has run is told by the next start(). True when
    // nothing was running.
    virtual bool stop() = 0;
    // The key name of the service whose display name is `display` (compared ignoring ASCII
    // case, see same_display_name), or nullopt when no service has it; last_error() is set
    // only when the lookup itself failed.
    virtual std::optional<std::string> key_name_from_display_name(std::string_view display) = 0;

    virtual const std::string& last_error() const = 0;
};

}  // namespace platform
