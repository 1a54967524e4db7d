// Writing database files exactly as the loader reads them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One enciphered line per record, each ended by CR LF.
std::string encode_database(const std::vector<std::string>& records);

// Writes the file through a temporary file renamed into place, so a reader never sees half of
// it; throws std::runtime_error with the reason on failure.
void write_database_file(const std::string& path, const std::vector<std::string>& records);

}  // namespace engine
