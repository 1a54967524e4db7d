// Loading a database file: every line is decoded and split into detection name and key.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/src/database.h"
#include "engine/src/line_cipher.h"

namespace engine {

// 54 printable characters from which the line cipher's key is derived; vamsig writes with it.
inline constexpr std::string_view kKeySeed = "Varnolex-AM/7q#Lr2!Xw9&Kd4^Pz6*Mh1$Tb8(Fn3)Gs5+Cj0=Eyk";
static_assert(kKeySeed.size() == 54);

// The first half of the seed, each character lowered by 3.
std::string build_passphrase(std::string_view seed);
// The key under which database lines are enciphered.
LineKey database_key();

// The text between delimiter k-1 and delimiter k (k >= 1); see loader.cpp for the cases.
std::string_view field_of(std::string_view text, char delimiter, int k);

// Makes a fresh, empty database current in slot, then fills it from the file line by line, and
// returns the number of records loaded: 0 for an empty file or one that starts with Ctrl-Z,
// which load without error but detect nothing. A failure throws (EInOutError,
// ECipherException, Exception) and leaves current whatever was loaded before the failing line.
std::size_t load_database(const char* path, std::unique_ptr<Database>& slot);

}  // namespace engine
