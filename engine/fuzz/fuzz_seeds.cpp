// Writes the seed corpora of the fuzz targets:  fuzz_seeds OUT_DIR
//
// OUT_DIR/load_database/ gets whole database files: valid ones with CR LF, LF and CR line ends,
// files that reach the file layer's edge cases, and one whose keys collide in the index hash so
// that the loader's index goes past single chains (splits, deeper nodes, sets of keys that share
// the whole hash). Random inputs almost never get there: it takes nine valid lines whose keys
// share a hash byte.
// OUT_DIR/decode_line/ gets the single lines of those files and a few hand-made lines.
// Seeds are generated at run time and never committed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/db_writer.h"
#include "engine/src/loader.h"
#include "engine/testing/keys_with_hash.h"
#include "platform/ascii_case.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Groups of ten keys that share the low 8, 16, 24 and all 32 bits of their hash, a key that
// parts from a full-hash chain only in the top byte, and later lines that repeat earlier keys
// in another letter case.
std::vector<std::string> colliding_records() {
    std::mt19937 rng(1);
    std::vector<std::string> records, keys;
    const std::uint32_t masks[] = {0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    for (int group = 0; group < 4; ++group) {
        const std::uint32_t shared = static_cast<std::uint32_t>(rng()) & masks[group];
        for (int n = 0; n < 10; ++n) {
            const std::uint32_t target = (static_cast<std::uint32_t>(rng()) & ~masks[group]) | shared;
            const std::string tag = "g" + std::to_string(group) + "k" + std::to_string(n);
            keys.push_back(engine::key_with_hash(tag, target));
            records.push_back("H" + std::to_string(records.size()) + "=" + keys.back());
        }
        if (group == 3) records.push_back("Apart=" + engine::key_with_hash("apart", shared ^ 0x80000000u));
    }
    records.push_back("Again.SameCase=" + keys[1]);
    records.push_back("Again.Upper=" + platform::ascii_upper(keys[12]));
    records.push_back("Again.Upper=" + platform::ascii_upper(keys[35]));
    return records;
}

std::vector<std::string> signature_records() {
    std::vector<std::string> records;
    std::mt19937 rng(2);
    char key[33];
    // Names of every length modulo 8, so each count byte of a last block occurs.
    for (int i = 1; i <= 16; ++i) {
        std::snprintf(key, sizeof key, "%08x%08x%08x%08x", static_cast<unsigned>(rng()), static_cast<unsigned>(rng()),
                      static_cast<unsigned>(rng()), static_cast<unsigned>(rng()));
        records.push_back("Trojan.Seed" + std::string(static_cast<std::size_t>(i), 'x') + "=" + key);
    }
    records.push_back("Dup.First=ffffffffffffffffffffffffffffffff");
    records.push_back("Dup.Second=FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    return records;
}

std::vector<std::string> name_records() {
    return {"Adware.Names=evil.exe",
            "Adware.Names=EVIL.EXE",
            "Adware.Names=setup (1).exe",
            "Adware.Names=\xC3\xBCn\xC3\xAF.dll",
            "NoKeyAtAll",
            "=NoName",
            "A=b=c",
            "Empty.Key="};
}

// The valid lines of a file, without their CR LF.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.emplace_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds OUT_DIR\n";
        return 2;
    }
    try {
        const fs::path out = argv[1];
        const fs::path load = out / "load_database", decode = out / "decode_line";
        fs::create_directories(load);
        fs::create_directories(decode);

        const std::string sigs = engine::encode_database(signature_records());
        const std::string names = engine::encode_database(name_records());
        const std::string colliding = engine::encode_database(colliding_records());
        const std::vector<std::string> sig_lines = lines_of(sigs), name_lines = lines_of(names);
        write(load / "sigs.db", sigs);
        write(load / "names.db", names);
        write(load / "colliding_keys.db", colliding);
        write(load / "sigs_lf.db", without_cr(sigs));
        write(load / "names_no_final_end.db", names.substr(0, names.size() - 2));
        write(load / "ctrl_z_ends_file.db", sig_lines[0] + "\r\n" + sig_lines[1] + "\r\n\x1A" + sig_lines[2] + "\r\n");
        write(load / "ctrl_z_in_line.db", sig_lines[0] +
                                              "\r\nQUJD\x1A"
                                              "DEF\r\n" +
                                              sig_lines[1] + "\r\n");
        write(load / "cr_line_ends.db", name_lines[0] + "\r" + name_lines[1] + "\r");
        write(load / "mixed_line_ends.db", sig_lines[0] + "\r" + sig_lines[1] + "\n" + sig_lines[2] + "\r\n");
        write(load / "lone_cr_in_line.db",
              name_lines[0].substr(0, 5) + "\r" + name_lines[0].substr(5) + "\n" + name_lines[1] + "\n");
        write(load / "bad_character.db", name_lines[0] + "\r\nnot base64!\r\n" + name_lines[1] + "\r\n");
        write(load / "short_line.db", name_lines[0] + "\r\nQUJD\r\n" + name_lines[1] + "\r\n");
        write(load / "blank_line.db", sig_lines[0] + "\r\n\r\n\n");
        write(load / "empty.db", "");

        std::size_t n = 0;
        for (const auto* lines : {&sig_lines, &name_lines})
            for (const std::string& line : *lines) write(decode / ("line_" + std::to_string(n++)), line);
        write(decode / "empty", "");
        write(decode / "padding_mid_line", "QQ==QQ==");
        write(decode / "lenient_characters", "A=AA-:_@");
        write(decode / "incomplete_group", "QUJDREVGR0g");
        write(decode / "outside_range", "QUJD{");
    } catch (const std::exception& e) {
        std::cerr << "fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
