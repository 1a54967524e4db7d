/*
 * Builds one windowless update run from a setup and runs it. The transport takes its address from
 * the settings file and gives up a transfer after the setup's stall limit. An UpdateError thrown
 * by any step of run() reaches the caller unchanged.
 */
#include "gui/updates/headless_update_run.h"

#include "companions/update/include/update.h"
#include "companions/update/signature/file_signature.h"
#include "gui/updates/http_transport.h"
#include "gui/updates/update_address.h"

namespace updates {

void run_headless_update(const HeadlessUpdateSetup& setup, ScanServerRestart& scan_server, RunView& view) {
    HttpTransport transport(update_base_address(setup.settings_file), setup.stall_limit);
    UpdateRun run({setup.data_root, transport, scan_server, view,
                   [](std::string_view content, std::string_view signature) {
                       return update::signature_valid(content, signature);
                   },
                   [](const std::string& program) { ExecNewProcess(program.c_str(), true); }, setup.merge_time_limit,
                   packaged_programs_for(setup.data_root)});
    run.run();
}

}  // namespace updates
