// Turns real-time protection on and off while the server runs, as vam.ini or the command line
// chooses, and carries each finding to the log (and, quarantining, into the quarantine), and each
// refused execution to the resident program of the user who started it.
#pragma once
#include <atomic>
#include <memory>
#include <optional>

#include "companions/vams/daemon_options.h"
#include "companions/vams/realtime/realtime_choice.h"
#include "companions/vams/realtime/realtime_protection.h"
#include "companions/vams/signature_store.h"
#include "companions/vams/verdict_routes.h"

namespace vams {

class RealtimeSwitch {
public:
    // options must outlive the switch.
    RealtimeSwitch(const DaemonOptions& options, SignatureStore& store);
    ~RealtimeSwitch();
    RealtimeSwitch(const RealtimeSwitch&) = delete;
    RealtimeSwitch& operator=(const RealtimeSwitch&) = delete;

    // Starts or stops protection when the choice differs from the last one applied, and starts it
    // anew when the folders or exclusions changed; a start that failed is tried again only once
    // the choice changes, so its reason is logged once.
    void apply(const RealtimeChoice& choice);
    void databases_changed();

private:
    void start(const RealtimeChoice& choice);

    const DaemonOptions& options_;
    SignatureStore& store_;
    std::optional<RealtimeChoice> applied_;
    VerdictRoutes notices_;  // outlives running_, whose workers use it
    std::shared_ptr<std::atomic<bool>> quarantine_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<RealtimeProtection> running_;
};

}  // namespace vams
