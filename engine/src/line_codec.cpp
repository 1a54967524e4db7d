/*
 * Frames records into 8-byte blocks that the line cipher transforms one by one, and uses Base64
 * for the line form. Because the transform is its own inverse, encoding and decoding share
 * transform_block and differ only in the padding and the Base64 direction.
 */
#include "engine/src/line_codec.h"

#include <cstdint>

#include "engine/src/base64.h"
#include "engine/src/errors.h"

namespace engine {
namespace {

constexpr std::size_t kBlock = 8;

[[noreturn]] void invalid_format() {
    throw ECipherException("Invalid file format");
}

std::uint8_t* bytes_of(std::string& s) {
    return reinterpret_cast<std::uint8_t*>(s.data());
}

}  // namespace

void decrypt_blocks_into(std::string& bytes, const LineCipher& cipher) {
    const std::size_t blocks = bytes.size() / kBlock;
    if (blocks == 0) invalid_format();
    std::uint8_t* data = bytes_of(bytes);
    for (std::size_t b = 0; b < blocks; ++b) cipher.transform_block(data + b * kBlock);
    const std::size_t count = data[blocks * kBlock - 1];
    if (count > kBlock) invalid_format();
    // Example: a 10-byte record is written as 2 blocks ending in count 2, so it decodes to 8 + 2
    // bytes. A count of 8 keeps the whole last block, and any trailing partial block is cut off
    // here.
    bytes.resize((blocks - 1) * kBlock + count);
}

std::string decrypt_blocks(std::string_view bytes, const LineKey& key) {
    std::string out(bytes);
    decrypt_blocks_into(out, LineCipher(key));
    return out;
}

void decode_line_into(std::string_view line, const LineCipher& cipher, std::string& record) {
    base64_decode_into(line, record);
    decrypt_blocks_into(record, cipher);
}

std::string decode_line(std::string_view line, const LineKey& key) {
    std::string record;
    decode_line_into(line, LineCipher(key), record);
    return record;
}

std::string encode_line(std::string_view record, const LineCipher& cipher) {
    const std::size_t blocks = record.size() / kBlock + 1;
    std::string plain(blocks * kBlock, '\0');
    plain.replace(0, record.size(), record);
    // An 8-byte record gets a second block that is all zero, so its count byte is 0.
    plain.back() = static_cast<char>(record.size() % kBlock);
    std::uint8_t* data = bytes_of(plain);
    for (std::size_t b = 0; b < blocks; ++b) cipher.transform_block(data + b * kBlock);
    return base64_encode(plain);
}

}  // namespace engine
