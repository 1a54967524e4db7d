// Calls one export of the real libquarantine.so, run from a temporary application folder so
// that the library's data root is that folder. Prints the result text exactly; with a size
// argument the buffer is that size ("null": no buffer). The buffer is pre-filled with "#" and
// followed by guard bytes: an untouched buffer prints as "#...", a write past it exits 3.
//   quarantine_driver move PATH [SIZE]
//   quarantine_driver restore COPY FORMER [SIZE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "companions/quarantine/include/quarantine.h"

int main(int argc, char** argv) {
    const std::string op = argc > 1 ? argv[1] : "";
    const int size_index = op == "move" ? 3 : 4;
    if ((op != "move" && op != "restore") || argc < size_index || argc > size_index + 1) {
        std::fprintf(stderr, "usage: quarantine_driver move PATH [SIZE] | restore COPY FORMER [SIZE]\n");
        return 2;
    }
    const bool null_buffer = argc > size_index && std::strcmp(argv[size_index], "null") == 0;
    const size_t size = argc > size_index && !null_buffer ? std::strtoul(argv[size_index], nullptr, 10) : 4096;
    constexpr size_t kGuard = 8;
    std::vector<char> buffer((null_buffer ? 0 : size) + kGuard, '#');
    buffer.back() = '\0';
    char* result = null_buffer ? nullptr : buffer.data();
    if (op == "move")
        move_to_quarantine(argv[2], result, size);
    else
        restore_from_quarantine(argv[2], argv[3], result, size);
    std::fputs(buffer.data(), stdout);
    for (size_t i = null_buffer ? 0 : size; i + 1 < buffer.size(); ++i)
        if (buffer[i] != '#') return 3;
    return 0;
}
