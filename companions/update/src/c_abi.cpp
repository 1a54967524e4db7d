// The exported function: C arguments in, every exception caught here.
#include <string>
#include <string_view>

#include "companions/update/include/update.h"
#include "companions/update/src/program_start.h"
#include "platform/c_abi_boundary.h"
#include "platform/component_log.h"

extern "C" {

UPDATE_API void ExecNewProcess(const char* path, bool detach) {
    // A null path becomes an empty string, which start_program refuses like any other path that
    // cannot be executed; both outcomes end in one log line.
    const auto start = [&] {
        const auto result = update::start_program(path == nullptr ? std::string() : std::string(path), detach);
        if (result.started)
            platform::log_component_line("update",
                                         "started " + result.program + (detach ? " in a session of its own" : ""));
        else
            platform::log_component_line("update", "not started: " + result.reason);
    };
    // The second callable receives a reason text and logs it with the same "not started" prefix a
    // refused path gets.
    platform::run_guarded(start, [](std::string_view reason) {
        platform::log_component_line("update", "not started: " + std::string(reason));
    });
}

}  // extern "C"
