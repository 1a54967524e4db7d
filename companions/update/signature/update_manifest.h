// The update manifest: one signed list binding every file an update run may fetch to its name,
// version, size and SHA-256, so a file signed for one place cannot be served in another.
//
//   VARNOLEX UPDATE MANIFEST
//   NAME VERSION SIZE SHA256
//   ...
//
// Fields are separated by one space; SHA256 is 64 lower-case hexadecimal digits; lines end in LF
// (CR LF is read too). The manifest itself is signed like any update file ("manifest.sig").
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companions/update/signature/hex_text.h"

namespace update {

inline constexpr const char* kManifestName = "manifest";
inline constexpr const char* kManifestHeader = "VARNOLEX UPDATE MANIFEST";
// A manifest lists a version file, a module package and a few thousand increments at most.
inline constexpr std::size_t kMaxManifestBytes = 256 * 1024;

using Sha256Digest = std::array<unsigned char, 32>;

struct ManifestEntry {
    std::string name;
    std::int64_t version = 0;
    std::uint64_t size = 0;
    Sha256Digest sha256{};

    bool operator==(const ManifestEntry&) const = default;
};

class UpdateManifest {
public:
    // Throws std::runtime_error naming the line when the text is not a manifest: a wrong header,
    // a field missing or extra, a name that could leave its folder, a version or size that is not
    // a plain decimal number, a size above the largest update file, a digest that is not 64
    // lower-case digits, or one name listed twice.
    static UpdateManifest parse(std::string_view text);

    explicit UpdateManifest(std::vector<ManifestEntry> entries) : entries_(std::move(entries)) {}

    // The entry of exactly `name`, or null.
    const ManifestEntry* find(std::string_view name) const;
    const std::vector<ManifestEntry>& entries() const { return entries_; }
    // The text parse() reads back into the same entries, lines ended by LF.
    std::string text() const;

private:
    std::vector<ManifestEntry> entries_;
};

Sha256Digest sha256_of(std::string_view bytes);
// SHA-256 and size of what a descriptor holds from offset 0 (read with pread, so its offset
// stays); throws std::system_error when it cannot be read.
Sha256Digest sha256_of_descriptor(int fd, std::uint64_t& size);

}  // namespace update
