// Calls the exports of the real libcleaner.so, run from a temporary application folder so that
// the library's data root (and so its cleaner.db) is that folder. Arguments are commands run in
// order; each find/clean prints its result and a line feed:
//   cleaner_driver load find NAME clean NAME find-null clean-small SIZE NAME ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "companions/cleaner/include/cleaner.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        std::vector<char> buffer(4096 + 8, '#');
        size_t size = 4096;
        const char* name = nullptr;
        if (command == "load") {
            load_cleaner_db();
            continue;
        }
        if (command == "clean-small" && i + 2 < argc) {
            size = std::strtoul(argv[++i], nullptr, 10);
            name = argv[++i];
        } else if ((command == "find" || command == "clean") && i + 1 < argc) {
            name = argv[++i];
        } else if (command != "find-null") {
            std::fprintf(stderr, "cleaner_driver: bad command %s\n", command.c_str());
            return 2;
        }
        buffer[buffer.size() - 1] = '\0';
        if (command == "find" || command == "find-null")
            find_threat(name, buffer.data(), size);
        else
            clean_infection(name, buffer.data(), size);
        for (size_t k = size; k + 1 < buffer.size(); ++k)
            if (buffer[k] != '#') return 3;  // written past the buffer
        std::printf("%s\n", buffer.data());
    }
    return 0;
}
