// vamsig: builds, reads and checks the enciphered database files of the engine, builds database
// increments, and signs and lays out the files of an update folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "companions/sigfuse/increment_file.h"
#include "engine/src/db_line_reader.h"
#include "engine/src/db_writer.h"
#include "engine/src/errors.h"
#include "engine/src/file_digest.h"
#include "engine/src/line_codec.h"
#include "engine/src/loader.h"
#include "platform/text_file.h"
#include "tools/vamsig/file_signer.h"
#include "tools/vamsig/increment_list.h"
#include "tools/vamsig/key_generation.h"
#include "tools/vamsig/publish_command.h"
#include "tools/vamsig/sig_list.h"

namespace {

// Printed after every usage error and for --help; the exit statuses it lists are those returned by
// usage_error (2), out_of_memory (2) and the commands themselves (0 or 1).
constexpr const char* kUsage =
    "Usage: vamsig build --sigs|--names IN OUT   turn a text list into a database file\n"
    "       vamsig dump FILE                     print the records with their line numbers\n"
    "       vamsig verify [--allow-empty] FILE   check every line as the engine loads it\n"
    "       vamsig hash FILE...                  print \"md5:size:name\" lines for files\n"
    "       vamsig increment VERSION IN OUT      turn a change list into a database increment\n"
    "       vamsig keygen PUBLIC SECRET          make a key pair for signing update files\n"
    "       vamsig sign SECRET FILE...           write FILE.sig, the signature of each FILE\n"
    "       vamsig publish --secret SECRET --out DIR --version-file FILE\n"
    "                      [--module N.exe] [--increment N.dat...]\n"
    "                                            copy and sign the files of an update folder\n"
    "                                            and write its signed manifest\n"
    "\n"
    "List lines for --sigs: \"Name=md5\" or \"md5:size:Name\"; for --names: \"Name=file name\".\n"
    "Change lines for increment: \"sig+ \", \"sig- \", \"name+ \" or \"name- \" and such a line.\n"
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
        // The backslash is escaped too, so every "\" in the output starts an escape: byte 0x1B
        // prints as \x1B and a backslash prints as \x5C.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            // Holds "\xNN" and its terminating NUL, five bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

// The whole of a list file; false (reported) when it cannot be read.
bool read_list(const std::string& path, std::string& text) {
    // Binary mode keeps CR bytes, which the list readers drop themselves before the LF.
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        std::cerr << "vamsig: cannot read " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::ostringstream content;
    content << input.rdbuf();
    text = content.str();
    return true;
}

// A wrong flag is a usage error (2); an unreadable list, a bad line or a failed write returns 1.
int build(const std::string& kind_flag, const std::string& in, const std::string& out) {
    vamsig::ListKind kind;
    if (kind_flag == "--sigs")
        kind = vamsig::ListKind::Signatures;
    else if (kind_flag == "--names")
        kind = vamsig::ListKind::Names;
    else
        return usage_error("build needs --sigs or --names");
    std::string text;
    if (!read_list(in, text)) return 1;
    try {
        // Every line is converted before write_database_file is called, so a bad line means OUT is
        // never written.
        const auto records = vamsig::records_of(text, kind);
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

// Dump prints each record; Verify refuses a file with no records; VerifyAllowingEmpty accepts one.
enum class Reading { Dump, Verify, VerifyAllowingEmpty };

// Why a file holds no records: only an end mark can stop a file of any bytes before its first line.
const char* why_no_records(const engine::DbLineReader& reader) {
    return reader.file_size() == 0 ? "the file is empty" : "a Ctrl-Z at its start ends the file";
}

// Walks the file as the engine's loader does; prints each record when dumping.
int read_database(const std::string& path, Reading reading) {
    // Declared outside the try so that the catch can name the line that failed.
    std::size_t number = 0;
    try {
        engine::DbLineReader reader(path.c_str());
        const engine::LineCipher cipher(engine::database_key());
        std::string_view line;
        std::string record;
        while (reader.next(line)) {
            ++number;
            engine::decode_line_into(line, cipher, record);
            // Records are printed as they are read, so the ones before a bad line are already on
            // stdout when the error is reported.
            if (reading == Reading::Dump) std::cout << number << ": " << printable(record) << "\n";
        }
        // Only plain Verify refuses zero records; Dump of such a file prints nothing and returns
        // 0.
        if (number == 0 && reading == Reading::Verify) {
            std::cerr << path << ": no records: " << why_no_records(reader) << " (--allow-empty accepts it)\n";
            return 1;
        }
    } catch (const engine::Exception& e) {
        // A failure before any line was counted, such as at opening, names no line.
        if (number == 0)
            std::cerr << path << ": " << e.what() << "\n";
        else
            std::cerr << path << ": line " << number << ": " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        return out_of_memory(path);
    }
    // Dump prints no summary, so its output consists only of the "N: record" lines.
    if (reading != Reading::Dump) std::cout << path << ": OK, " << number << " records\n";
    return 0;
}

int hash_files(int argc, char** argv) {
    int status = 0;
    // Starts at 2, past "vamsig" and "hash"; a file that fails is reported and the rest are still
    // hashed, and the status is 1 at the end.
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const auto digest = engine::digest_regular_file(path.c_str());
        std::error_code error;
        // The error_code overload sets error for a missing file instead of throwing.
        const auto size = std::filesystem::file_size(path, error);
        if (!digest || error) {
            std::cerr << "vamsig: cannot hash " << path << "\n";
            status = 1;
            continue;
        }
        // For "dir/a.exe" find_last_of gives 3 and the name is "a.exe"; with no '/' it gives npos,
        // npos + 1 wraps to 0, and the whole path is kept.
        const auto name = path.substr(path.find_last_of('/') + 1);
        // The line has the "md5:size:Name" shape that build --sigs accepts, so the output can be
        // fed straight into a list.
        std::cout << engine::content_key(*digest) << ":" << size << ":" << name << "\n";
    }
    return status;
}

int build_increment(const std::string& version_text, const std::string& in, const std::string& out) {
    sigfuse::DatabaseVersion version = 0;
    try {
        // A VERSION that does not parse is wrong usage (exit 2), reported before the list is read.
        version = sigfuse::version_of_text(version_text);
    } catch (const std::invalid_argument& e) {
        return usage_error(e.what());
    }
    std::string list;
    if (!read_list(in, list)) return 1;
    try {
        const std::string increment = vamsig::increment_of_list(list, version);
        // replace_file returns 0 or an errno value; because the whole list is converted first, a
        // bad line leaves OUT unwritten.
        if (const int error = platform::replace_file(out, increment); error != 0) {
            std::cerr << "vamsig: cannot write " << out << ": " << std::strerror(error) << "\n";
            return 1;
        }
        std::cout << out << ": increment " << version << "\n";
        return 0;
    } catch (const vamsig::BadLine& e) {
        std::cerr << "vamsig: " << in << ": " << e.what() << "\n";
    }
    return 1;
}

// keygen, sign and publish report their failures alike: the reason names the file.
template <class Body>
int publisher_command(Body&& body) {
    // std::invalid_argument comes from argument parsing, so it counts as usage (2); anything
    // thrown as runtime_error, BadLine included, exits 1.
    try {
        body();
        return 0;
    } catch (const std::invalid_argument& e) {
        return usage_error(e.what());
    } catch (const std::runtime_error& e) {
        std::cerr << "vamsig: " << e.what() << "\n";
        return 1;
    }
}

int run_publisher_command(const std::string& command, const std::vector<std::string>& args) {
    // keygen takes exactly PUBLIC and SECRET; sign needs the key and at least one file.
    if (command == "keygen" && args.size() == 2)
        return publisher_command([&] { vamsig::generate_key_pair(args[0], args[1]); });
    if (command == "sign" && args.size() >= 2)
        return publisher_command([&] {
            // The key is loaded once, before any file, so a bad key fails before any .sig is
            // written.
            const vamsig::FileSigner signer(args[0]);
            for (std::size_t i = 1; i < args.size(); ++i) {
                signer.sign(args[i]);
                // Each name is printed only after its signature is written, so after a failure the
                // printed names are exactly those already signed.
                std::cout << args[i] << ".sig\n";
            }
        });
    if (command == "publish")
        return publisher_command([&] {
            // publish accepts any number of arguments; publish_request_of decides whether they are
            // valid.
            const auto request = vamsig::publish_request_of(args);
            for (const auto& name : vamsig::publish(request)) std::cout << request.out_folder << "/" << name << "\n";
        });
    return usage_error("wrong command or arguments");
}

int run(int argc, char** argv) {
    // With no command, the empty string falls through to the "no command given" usage error.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "build" && argc == 5) return build(argv[2], argv[3], argv[4]);
    if (command == "dump" && argc == 3) return read_database(argv[2], Reading::Dump);
    // A single argument that starts with "--" is refused, so "verify --allow-empty" without a file
    // is a usage error and not a file of that name.
    if (command == "verify" && argc == 3 && std::strncmp(argv[2], "--", 2) != 0)
        return read_database(argv[2], Reading::Verify);
    if (command == "verify" && argc == 4 && std::strcmp(argv[2], "--allow-empty") == 0)
        return read_database(argv[3], Reading::VerifyAllowingEmpty);
    if (command == "hash" && argc >= 3) return hash_files(argc, argv);
    if (command == "increment" && argc == 5) return build_increment(argv[2], argv[3], argv[4]);
    if (command == "keygen" || command == "sign" || command == "publish")
        return run_publisher_command(command, std::vector<std::string>(argv + 2, argv + argc));
    return usage_error(command.empty() ? "no command given" : "wrong command or arguments");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // A bad_alloc that escapes any command, even while copying argv, still exits 2 with a
        // message.
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return out_of_memory("vamsig");
    }
}
