// One database line <-> the record it holds: Base64 over the line cipher's block layout.
//
// Layout of an enciphered record of L bytes: L div 8 + 1 blocks, each transformed on its own;
// the last holds the remaining r = L mod 8 bytes, zero fill, and r in its final byte.
#pragma once
#include <string>
#include <string_view>

#include "engine/src/line_cipher.h"

namespace engine {

// Throws ECipherException("Invalid file format") when there is not one whole block, or when the
// last block's count byte exceeds 8 (a damaged line or a file written under another key).
// Bytes after the last whole block are ignored. Decrypts bytes in place into out.
void decrypt_blocks_into(std::string& bytes, const LineCipher& cipher);
std::string decrypt_blocks(std::string_view bytes, const LineKey& key);

// base64 then decrypt_blocks; the record may hold any byte value.
void decode_line_into(std::string_view line, const LineCipher& cipher, std::string& record);
std::string decode_line(std::string_view line, const LineKey& key);

// The writer's side: the Base64 line that decode_line turns back into record.
std::string encode_line(std::string_view record, const LineCipher& cipher);

}  // namespace engine
