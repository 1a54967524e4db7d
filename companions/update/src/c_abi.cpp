// The exported function: C arguments in, every exception caught here.
#include <exception>
#include <string>

#include "companions/update/include/update.h"
#include "companions/update/src/log.h"
#include "companions/update/src/program_start.h"

extern "C" {

UPDATE_API void ExecNewProcess(const char* path, bool detach) {
    try {
        const auto result = update::start_program(path == nullptr ? std::string() : std::string(path), detach);
        if (result.started)
            update::log_line("started " + result.program + (detach ? " in a session of its own" : ""));
        else
            update::log_line("not started: " + result.reason);
    } catch (const std::exception& error) {
        try {
            update::log_line(std::string("not started: ") + error.what());
        } catch (...) {}
    } catch (...) {}
}

}  // extern "C"
