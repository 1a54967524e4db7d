// MD5 (RFC 1321), streamed. Used for the content key of a scanned file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    Md5();
    void update(const void* data, std::size_t size);
    // Pads and returns the digest; the object must not be updated afterwards.
    Md5Digest finish();

private:
    std::uint32_t state_[4];
    std::uint64_t length_ = 0;  // bytes fed so far
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
};

Md5Digest md5(std::string_view data);

// The 32 upper-case hexadecimal digits of a digest, high digit of each byte first.
std::string content_key(const Md5Digest& digest);

}  // namespace engine
