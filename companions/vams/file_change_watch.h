// Tells whether a file changed since it was last asked: another inode (a file renamed into
// place), another size, modification or change time, or it came or went.
#pragma once
#include <sys/stat.h>

#include <string>

namespace vams {

class FileChangeWatch {
public:
    // Takes the file's present state, so the first changed() compares against it.
    explicit FileChangeWatch(std::string path);
    bool changed();

private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };
    Stamp stamp() const;

    const std::string path_;
    Stamp last_;
};

}  // namespace vams
