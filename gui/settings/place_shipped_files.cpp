// place_shipped_files FOLDER: the build's step that gives the staged application folder its
// shipped "vam.ini" and "exten.vds", keeping any that are there.
#include <exception>
#include <iostream>

#include "gui/settings/shipped_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: place_shipped_files FOLDER\n";
        return 2;
    }
    try {
        settings::place_shipped_files(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "place_shipped_files: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
