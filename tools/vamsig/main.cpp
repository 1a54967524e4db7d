// vamsig: builds, reads and checks the enciphered database files of the engine.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "engine/src/db_line_reader.h"
#include "engine/src/db_writer.h"
#include "engine/src/errors.h"
#include "engine/src/file_digest.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "tools/vamsig/sig_list.h"

namespace {

constexpr const char* kUsage =
    "Usage: vamsig build --sigs|--names IN OUT   turn a text list into a database file\n"
    "       vamsig dump FILE                     print the records with their line numbers\n"
    "       vamsig verify [--allow-empty] FILE   check every line as the engine loads it\n"
    "       vamsig hash FILE...                  print \"md5:size:name\" lines for files\n"
    "\n"
    "List lines for --sigs: \"Name=md5\" or \"md5:size:Name\"; for --names: \"Name=file name\".\n"
    "Blank lines and lines starting with \"#\" are skipped. Line numbers count from 1.\n"
    "verify fails on a file without records (the engine loads it, but it detects nothing)\n"
    "unless --allow-empty is given.\n"
    "Exit status: 0 success, 1 a bad line or file, 2 wrong usage or not enough memory.\n";

int usage_error(const char* why) {
    std::cerr << "vamsig: " << why << "\n\n" << kUsage;
    return 2;
}

// A database line is held whole, so a huge line can exhaust memory; that is reported, not a crash.
int out_of_memory(const std::string& what) {
    std::cerr << what << ": out of memory\n";
    return 2;
}

// Bytes outside printable ASCII are shown as \xNN so that a record never garbles the terminal.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

int build(const std::string& kind_flag, const std::string& in, const std::string& out) {
    vamsig::ListKind kind;
    if (kind_flag == "--sigs")
        kind = vamsig::ListKind::Signatures;
    else if (kind_flag == "--names")
        kind = vamsig::ListKind::Names;
    else
        return usage_error("build needs --sigs or --names");
    std::ifstream input(in, std::ios::binary);
    if (!input) {
        std::cerr << "vamsig: cannot read " << in << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::ostringstream text;
    text << input.rdbuf();
    try {
        const auto records = vamsig::records_of(text.str(), kind);
        engine::write_database_file(out, records);
        std::cout << out << ": " << records.size() << " records\n";
        return 0;
    } catch (const vamsig::BadLine& e) {
        std::cerr << "vamsig: " << in << ": " << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        return out_of_memory("vamsig");
    } catch (const std::exception& e) {
        std::cerr << "vamsig: " << e.what() << "\n";
    }
    return 1;
}

enum class Reading { Dump, Verify, VerifyAllowingEmpty };

// Why a file holds no records: only an end mark can stop a file of any bytes before its first line.
const char* why_no_records(const engine::DbLineReader& reader) {
    return reader.file_size() == 0 ? "the file is empty" : "a Ctrl-Z at its start ends the file";
}

// Walks the file as the engine's loader does; prints each record when dumping.
int read_database(const std::string& path, Reading reading) {
    std::size_t number = 0;
    try {
        engine::DbLineReader reader(path.c_str());
        const engine::LineCipher cipher(engine::database_key());
        std::string_view line;
        std::string record;
        while (reader.next(line)) {
            ++number;
            engine::decode_line_into(line, cipher, record);
            if (reading == Reading::Dump) std::cout << number << ": " << printable(record) << "\n";
        }
        if (number == 0 && reading == Reading::Verify) {
            std::cerr << path << ": no records: " << why_no_records(reader) << " (--allow-empty accepts it)\n";
            return 1;
        }
    } catch (const engine::Exception& e) {
        if (number == 0)
            std::cerr << path << ": " << e.what() << "\n";
        else
            std::cerr << path << ": line " << number << ": " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        return out_of_memory(path);
    }
    if (reading != Reading::Dump) std::cout << path << ": OK, " << number << " records\n";
    return 0;
}

int hash_files(int argc, char** argv) {
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const auto digest = engine::digest_regular_file(path.c_str());
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (!digest || error) {
            std::cerr << "vamsig: cannot hash " << path << "\n";
            status = 1;
            continue;
        }
        const auto name = path.substr(path.find_last_of('/') + 1);
        std::cout << engine::content_key(*digest) << ":" << size << ":" << name << "\n";
    }
    return status;
}

int run(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "build" && argc == 5) return build(argv[2], argv[3], argv[4]);
    if (command == "dump" && argc == 3) return read_database(argv[2], Reading::Dump);
    if (command == "verify" && argc == 3 && std::strncmp(argv[2], "--", 2) != 0)
        return read_database(argv[2], Reading::Verify);
    if (command == "verify" && argc == 4 && std::strcmp(argv[2], "--allow-empty") == 0)
        return read_database(argv[3], Reading::VerifyAllowingEmpty);
    if (command == "hash" && argc >= 3) return hash_files(argc, argv);
    return usage_error(command.empty() ? "no command given" : "wrong command or arguments");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return out_of_memory("vamsig");
    }
}
