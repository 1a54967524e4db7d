// An unfinished move into quarantine. It is written, synced, before the move changes anything and
// removed once the move is complete, as one small text file per copy, named like the copy, in
// the hidden folder ".varnolex-moves" of the quarantine folder:
//   path /home/u/setup.exe       the index line the move appends
//   file 2049 1835021            device and inode of the file moved
//   mode 755                     its permission bits, octal
//   owner 1000 1000              its owner and group
//   lines 0                      lines equal to the path in the index before the move
// A move cut short by a crash leaves it behind, and the next call of the library completes or
// undoes that move from it (quarantine_store.cpp).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace quarantine {

inline constexpr const char* kMovesFolderName = ".varnolex-moves";

struct MoveIntent {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::size_t lines_before = 0;
};

std::string format_intent(const MoveIntent& intent);
// nullopt for a text that is not a whole intent (a crash while writing it).
std::optional<MoveIntent> parse_intent(std::string_view text);

class MoveIntents {
public:
    // `quarantine` is the open quarantine folder; the intents' folder is made when missing.
    MoveIntents(const platform::UniqueFd& quarantine, bool create);

    void write(const std::string& name, const MoveIntent& intent) const;
    // nullopt when it cannot be read whole (see parse_intent).
    std::optional<MoveIntent> read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void remove(const std::string& name) const;
    // The copies' names of the intents this process may settle: its own, or all of them for root
    // (another user's copy cannot be removed from a sticky folder).
    std::vector<std::string> settleable() const;

private:
    platform::UniqueFd folder_;
};

}  // namespace quarantine
