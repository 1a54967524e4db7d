// vams: the Varnolex scan server.
#include <iostream>
#include <string>
#include <vector>

#include "companions/vams/daemon.h"
#include "companions/vams/daemon_options.h"

int main(int argc, char** argv) {
    std::string why;
    auto options = vams::parse_options(std::vector<std::string>(argv + 1, argv + argc), &why);
    // Bad arguments exit with 2, after the reason and the usage text; help exits with 0 and prints
    // the usage to standard output.
    if (!options) {
        std::cerr << "vams: " << why << "\n\n" << vams::kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << vams::kUsage;
        return 0;
    }
    // resolve_defaults reports failure by throwing, which ends the program with status 1.
    try {
        vams::resolve_defaults(*options);
    } catch (const std::exception& e) {
        std::cerr << "vams: " << e.what() << "\n";
        return 1;
    }
    return vams::run_daemon(*options);
}
