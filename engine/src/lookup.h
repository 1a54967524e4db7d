// Looking up one file: by the MD5 of its content, then by its name.
#pragma once
#include <string>
#include <string_view>

namespace engine {

struct Database;

enum class PathStyle {
    Posix,    // the name follows the last '/'
    Windows,  // the name follows the last '\' or ':'; a '/' is part of the name
};

std::string_view file_name_key(std::string_view path, PathStyle style = PathStyle::Posix);

// The detection name for path, or nullptr when neither database matches. The returned text is
// owned by the library and lives until the process ends. Never throws.
const char* lookup_file(const char* path) noexcept;

// The detection name for key in db (a content key or a file name), or nullptr; db may be null.
const char* find_detection(const Database* db, std::string_view key);

// Returns a copy of name that lives until the process ends; each distinct name is kept once.
const char* lasting_name(std::string_view name);

}  // namespace engine
