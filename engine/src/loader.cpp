#include "engine/src/loader.h"

#include "engine/src/db_line_reader.h"
#include "engine/src/key_digest.h"
#include "engine/src/line_codec.h"

namespace engine {

std::string build_passphrase(std::string_view seed) {
    std::string passphrase(seed.substr(0, seed.size() / 2));
    for (char& c : passphrase) c = static_cast<char>(c - 3);
    return passphrase;
}

LineKey database_key() {
    const auto digest = derive_key(build_passphrase(kKeySeed), 16);
    LineKey key{};
    std::copy(digest.begin(), digest.end(), key.begin());
    return key;
}

// At least k delimiters: the text between the (k-1)-th and the k-th; exactly k-1: the rest
// after the (k-1)-th; fewer: empty.
std::string_view field_of(std::string_view text, char delimiter, int k) {
    std::size_t start = 0;
    for (int seen = 0; seen < k - 1; ++seen) {
        const auto at = text.find(delimiter, start);
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    const auto end = text.find(delimiter, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::size_t load_database(const char* path, std::unique_ptr<Database>& slot) {
    const LineCipher cipher(database_key());
    slot = std::make_unique<Database>();
    Database& db = *slot;
    DbLineReader reader(path);
    // Lines are ~64 characters for a hash signature; a guess that avoids most regrowth.
    db.detection_names.reserve(reader.file_size() / 64 + 1);
    std::string_view line;
    std::string record;
    try {
        for (IndexValue line_number = 0; reader.next(line); ++line_number) {
            decode_line_into(line, cipher, record);
            db.detection_names.append(field_of(record, '=', 1));
            db.index->stage(field_of(record, '=', 2), line_number);
        }
    } catch (...) {
        db.index->flush();  // the lines before the failing one stay loaded
        throw;
    }
    db.index->flush();
    return db.detection_names.size();
}

}  // namespace engine
