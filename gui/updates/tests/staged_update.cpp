#include "gui/updates/tests/staged_update.h"

#include <filesystem>
#include <tuple>

#include "companions/update/signature/update_manifest.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace fs = std::filesystem;

namespace update_test {

bool stage(const std::string& root, const std::string& served, std::string& error) {
    fs::create_directories(root + "/Update/Program");
    fs::create_directories(root + "/Update/Database");
    // As the build stages them, made afresh: the staged folder itself may have been updated.
    test_support::write_file(root + "/old.ver", "0\r\nVarnolex demonstration installation\r\n1\r\n");
    test_support::write_file(root + "/database.ver", "1\n");
    test_support::write_file(root + "/installed.txt", "0.1.0\r\n0\r\n");
    for (const auto& [kind, list, name] : {std::tuple{"--sigs", DEMO_SIGNATURE_LIST, "/signatures.vdb"},
                                           std::tuple{"--names", DEMO_NAME_LIST, "/names.vdb"}}) {
        const auto built = test_support::run_program({VAMSIG, "build", kind, list, root + name});
        if (built.exit_code != 0) {
            error = built.err;
            return false;
        }
    }
    fs::copy_file(std::string(APP_DIR) + "/Update/Database/sigfuse", root + "/Update/Database/sigfuse");
    fs::copy(DEMO_UPDATE_DIR, served);
    return true;
}

bool republish(const std::string& served, const std::string& name, const std::string& content, std::string& error) {
    try {
        auto entries = update::UpdateManifest::parse(test_support::read_file(served + "/manifest")).entries();
        for (auto& entry : entries)
            if (entry.name == name) {
                entry.size = content.size();
                entry.sha256 = update::sha256_of(content);
            }
        test_support::write_file(served + "/" + name, content);
        test_support::write_file(served + "/manifest", update::UpdateManifest(entries).text());
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    const auto signed_ = test_support::run_program({VAMSIG, "sign", DEMO_SECRET_KEY, served + "/manifest"});
    error = signed_.err;
    return signed_.exit_code == 0;
}

std::string start_server(QProcess& server, const std::string& served, const QStringList& misbehaviour) {
    server.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral(UPDATE_SERVER), QString::fromStdString(served)} + misbehaviour);
    if (!server.waitForReadyRead(10000)) return {};
    const QByteArray port = server.readLine().trimmed();
    return "http://127.0.0.1:" + port.toStdString() + "/update";
}

}  // namespace update_test
