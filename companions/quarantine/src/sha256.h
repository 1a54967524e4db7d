// SHA-256 (FIPS 180-4), streamed: the digest that proves a quarantined copy unchanged.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarantine {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // Pads and returns the digest as 64 lower-case hexadecimal digits; update() no more afterwards.
    std::string finish_hex();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::uint64_t length_ = 0;  // bytes fed so far
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
};

std::string sha256_hex(std::string_view data);

}  // namespace quarantine
