// libFuzzer target: arbitrary bytes as one database line.
//
// Checks, under the database's own cipher:
// - the only failures are Exception("Invalid Base64 Character") and
//   ECipherException("Invalid file format"), each exactly when the documented rules say so;
// - the Base64 layer gives the bytes of a plain, unoptimised reading of its rules;
// - whatever decodes is re-encoded by encode_line into a clean line that decodes to the same
//   record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/src/base64.h"
#include "engine/src/errors.h"
#include "engine/src/line_cipher.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"

namespace {

constexpr std::size_t kBlock = 8;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_decode_line: %s\n", what);
    std::abort();
}

// The decoders clear their output first: nothing of an earlier buffer may show through.
std::string stale_buffer() {
    return std::string(300, '\x5A');
}

// Alphabet value; 127 for the other characters of '+'..'z' ('=' among them); -1 outside.
int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c >= '+' && c <= 'z') return 127;
    return -1;
}

// The Base64 rules read one character at a time; nullopt for a refused character.
std::optional<std::string> reference_base64(std::string_view text) {
    for (const char c : text)
        if (value_of(static_cast<unsigned char>(c)) < 0) return std::nullopt;
    auto v = [&](std::size_t i) { return static_cast<unsigned>(value_of(static_cast<unsigned char>(text[i]))); };
    auto byte = [](unsigned x) { return static_cast<char>(x & 0xFF); };
    std::string out;
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        out += byte((v(i) << 2) | (v(i + 1) >> 4));
        if (text[i + 2] == '=') continue;  // a group ending in '=' does not end the decoding
        out += byte((v(i + 1) << 4) | (v(i + 2) >> 2));
        if (text[i + 3] == '=') continue;
        out += byte((v(i + 2) << 6) | v(i + 3));
    }
    const std::size_t rest = text.size() - i;
    if (rest >= 2) out += byte((v(i) << 2) | (v(i + 1) >> 4));
    if (rest == 3 && text[i + 2] != '=') out += byte((v(i + 1) << 4) | (v(i + 2) >> 2));
    return out;
}

enum class Outcome { Decoded, BadCharacter, BadFormat };

// Runs one decoding step and names its outcome; any other failure aborts with its message.
template <class Step>
Outcome outcome_of(Step&& step) {
    try {
        step();
        return Outcome::Decoded;
    } catch (const engine::ECipherException& e) {
        if (e.error_class() != engine::ErrorClass::ECipherException ||
            std::string_view(e.what()) != "Invalid file format")
            fail("ECipherException with another class or message");
        return Outcome::BadFormat;
    } catch (const engine::Exception& e) {
        if (e.error_class() != engine::ErrorClass::Exception ||
            std::string_view(e.what()) != "Invalid Base64 Character")
            fail("an engine error other than the two that decoding documents");
        return Outcome::BadCharacter;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_decode_line: unexpected exception: %s\n", e.what());
        std::abort();
    } catch (...) {
        fail("unexpected non-standard exception");
    }
}

// Alphabet characters only, then at most two '=' of fill at the very end.
bool is_clean_base64(std::string_view line) {
    const std::size_t fill = line.size() - std::min(line.size(), line.find_last_not_of('=') + 1);
    if (fill > 2) return false;
    for (const char c : line.substr(0, line.size() - fill))
        if (value_of(static_cast<unsigned char>(c)) > 63) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const engine::LineCipher cipher(engine::database_key());
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> bytes = reference_base64(line);

    std::string decoded = stale_buffer();
    const Outcome base64 = outcome_of([&] { engine::base64_decode_into(line, decoded); });
    if (!bytes) {
        if (base64 != Outcome::BadCharacter) fail("Base64 accepted a character outside '+'..'z'");
    } else if (base64 != Outcome::Decoded) {
        fail("Base64 refused a line of characters from '+'..'z'");
    } else if (decoded != *bytes) {
        fail("Base64 bytes differ from the reference reading");
    }

    std::string record = stale_buffer();
    const Outcome line_outcome = outcome_of([&] { engine::decode_line_into(line, cipher, record); });
    if (!bytes) {
        if (line_outcome != Outcome::BadCharacter) fail("line with a bad character not refused as such");
        return 0;
    }
    const std::size_t blocks = bytes->size() / kBlock;
    if (blocks == 0) {
        if (line_outcome != Outcome::BadFormat) fail("line shorter than one block not refused");
        return 0;
    }
    std::string plain = bytes->substr(0, blocks * kBlock);
    for (std::size_t b = 0; b < blocks; ++b)
        cipher.transform_block(reinterpret_cast<std::uint8_t*>(plain.data()) + b * kBlock);
    const auto count = static_cast<unsigned char>(plain.back());
    if (count > kBlock) {
        if (line_outcome != Outcome::BadFormat) fail("last block's count byte above 8 not refused");
        return 0;
    }
    if (line_outcome != Outcome::Decoded) fail("a well-formed line was refused");
    if (record != plain.substr(0, (blocks - 1) * kBlock + count)) fail("record differs from its blocks");

    // The writer's side: one more block than whole blocks in the record, plain padded Base64.
    const std::string again_line = engine::encode_line(record, cipher);
    const std::size_t encoded_bytes = (record.size() / kBlock + 1) * kBlock;
    if (again_line.size() != (encoded_bytes + 2) / 3 * 4 || !is_clean_base64(again_line))
        fail("encode_line wrote a line of the wrong shape");
    std::string again = stale_buffer();
    if (outcome_of([&] { engine::decode_line_into(again_line, cipher, again); }) != Outcome::Decoded || again != record)
        fail("re-encoded record does not decode to itself");
    return 0;
}
