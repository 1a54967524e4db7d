// Calls the remediation bindings the way the windowed program will, from a temporary application
// folder holding the three libraries. Commands run in order; each prints its answer and a line
// feed ("-" for calls without one). "\0" in an argument stands for a NUL byte.
//   remediation_driver load find NAME clean NAME move PATH why PATH restore COPY FORMER exec PATH
// "why" is "move" asking for the refusal's reason: it prints "ANSWER | REASON".
#include <cstdio>
#include <string>

#include "gui/scanning/remediation.h"

namespace {

std::string decode(const char* argument) {
    std::string text(argument);
    for (std::size_t at; (at = text.find("\\0")) != std::string::npos;) text.replace(at, 2, 1, '\0');
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const auto next = [&] { return i + 1 < argc ? decode(argv[++i]) : std::string(); };
        std::string answer = "-";
        if (command == "load") {
            remediation::load_cleaner_db();
            continue;
        } else if (command == "find") {
            answer = remediation::find_threat(next());
        } else if (command == "clean") {
            answer = remediation::clean_infection(next());
        } else if (command == "move") {
            answer = remediation::move_to_quarantine(next());
        } else if (command == "why") {
            std::string reason;
            answer = remediation::move_to_quarantine(next(), &reason);
            answer += " | " + reason;
        } else if (command == "restore") {
            const std::string copy = next();
            answer = remediation::restore_from_quarantine(copy, next());
        } else if (command == "exec") {
            remediation::exec_new_process(next(), true);
        } else {
            std::fprintf(stderr, "remediation_driver: bad command %s\n", command.c_str());
            return 2;
        }
        std::printf("%s\n", answer.c_str());
    }
    return 0;
}
