// Reading cleaner.db from the data root.
#pragma once
#include <string>

#include "companions/cleaner/src/remedy_book.h"

namespace cleaner {

// Reads and parses the database at `path`: a regular file (never a FIFO or device, which could
// block), at most kMaxDatabaseSize bytes. Throws std::runtime_error naming the file and why.
RemedyBook read_remedy_book(const std::string& path);

}  // namespace cleaner
