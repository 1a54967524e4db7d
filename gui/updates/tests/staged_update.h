// What the update tests run against: a scratch data root as the build stages it (versions,
// demonstration databases, the merge tool), the signed demonstration update folder served by
// update_server.py on 127.0.0.1, and a scan server whose restarts are recorded.
#pragma once
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <string>

#include "gui/updates/update_run.h"

namespace update_test {

// The scan server's restart, recorded: "restart PAUSE_MS" and "relink".
class RecordingRestart final : public updates::ScanServerRestart {
public:
    QStringList calls;
    void restart(std::chrono::milliseconds pause) override { calls << QStringLiteral("restart %1").arg(pause.count()); }
    void relink() override { calls << QStringLiteral("relink"); }
};

// Fills `root` (made here) as the build stages a data root, and `served` with a copy of the
// demonstration update folder. False, with why in `error`, when a database cannot be built.
bool stage(const std::string& root, const std::string& served, std::string& error);

// Replaces `name` in the served folder with `content` and lists it so in a manifest signed
// with the demonstration key, as a publisher would who bypasses vamsig's checks. False, with why
// in `error`, when the manifest cannot be read or signed.
bool republish(const std::string& served, const std::string& name, const std::string& content, std::string& error);

// Starts update_server.py on `served` (with its misbehaviour options) and returns the address
// of its update folder, empty when it did not start.
std::string start_server(QProcess& server, const std::string& served, const QStringList& misbehaviour = {});

}  // namespace update_test
