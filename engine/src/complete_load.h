// Loading a database for a caller that keeps the one it has until a new one loaded whole: the
// scan server's reload and vamscan. Unlike the exports, nothing partial is ever handed out.
#pragma once
#include <memory>
#include <string>

#include "engine/src/database.h"

namespace engine {

struct CompleteLoad {
    std::unique_ptr<Database> database;  // null when the load failed
    std::string error;                   // the loader's message then, as the exports give it
};

// Never throws.
CompleteLoad load_complete_database(const char* path) noexcept;

}  // namespace engine
