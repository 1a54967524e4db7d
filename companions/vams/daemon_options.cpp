/*
 * Turns the server's command line into DaemonOptions, then fills in the defaults that depend on
 * where the program runs. parse_options reads the arguments once and stops at the first unknown or
 * malformed one with its reason. A later switch overwrites an earlier one, so the last of
 * --realtime and --no-realtime wins, while each --realtime-path adds a folder. resolve_defaults
 * must run after parsing, since it derives the database paths from whatever data root was given.
 */
#include "companions/vams/daemon_options.h"

#include <unistd.h>

#include <charconv>

#include "platform/app_paths.h"
#include "platform/trusted_file.h"

namespace vams {

// The ranges stated here repeat the bounds passed to parse_number below, so a change to one needs
// the same change to the other.
const char* const kUsage =
    "Usage: vams [--foreground] [--pidfile FILE] [--sigs FILE] [--names FILE] [--workers N]\n"
    "            [--max-file-size MIB] [--instance NAME] [--data DIR] [--realtime | --no-realtime]\n"
    "            [--realtime-path DIR]... [--realtime-wait MS]\n"
    "            [--realtime-quarantine | --no-realtime-quarantine] [--admin-group GROUP]\n"
    "The Varnolex scan server: answers scan requests of the windowed program.\n"
    "\n"
    "  --foreground    stay attached and log to standard error (default: detach, log to syslog)\n"
    "  --pidfile FILE  where to write the process id (default: /run/vams.pid when installed,\n"
    "                  vams.pid beside the program otherwise)\n"
    "  --sigs FILE     signature database (default: signatures.vdb in the data folder)\n"
    "  --names FILE    names database (default: names.vdb in the data folder)\n"
    "  --workers N     files scanned at once, 1 to 64 (default 2)\n"
    "  --max-file-size MIB\n"
    "                  larger files are not read, only matched by name (default 1000)\n"
    "  --instance NAME name of the sockets, for running a separate instance (default varnolex)\n"
    "  --realtime      real-time protection: scan programs before they run (refusing threats)\n"
    "                  and files once written; needs root (default: RealtimeProtection in vam.ini,\n"
    "                  on when it is missing)\n"
    "  --no-realtime   no real-time protection, whatever vam.ini says\n"
    "  --realtime-path DIR\n"
    "                  watch DIR only, on the mount it lies on (default: RealtimeFolders in vam.ini,\n"
    "                  every local disk file system when it is missing)\n"
    "  --realtime-wait MS\n"
    "                  a program whose scan takes longer runs unscanned, 10 to 60000 (default 1000)\n"
    "  --realtime-quarantine\n"
    "                  quarantine a threat found in a written file (default: RealtimeQuarantine\n"
    "                  in vam.ini, off when it is missing: report it only)\n"
    "  --no-realtime-quarantine\n"
    "                  report a threat found in a written file only, whatever vam.ini says\n"
    "  --data DIR      data folder: vam.ini, databases and quarantine (default: the program's data folder)\n"
    "  --admin-group GROUP\n"
    "                  name or number of the group whose members may change the settings through\n"
    "                  the server (default varnolex)\n"
    "  --help          show this text\n"
    "\n"
    "SIGHUP reloads both databases and vam.ini, which is also read again whenever it changes;\n"
    "SIGTERM stops the server.\n";

namespace {

// Also keeps run_daemon's 64-bit max_file_size_mib << 20 within range: 2^20 MiB shifted by 20 is
// 2^40 bytes.
constexpr unsigned kMaxFileSizeLimitMib = 1u << 20;  // 1 TiB

// Accepts the whole text only as an unsigned decimal within [low, high]. A sign, space, trailing
// character, empty text or overflow fails, and value is left as it was. For example "64x" stops at
// 'x', so end falls short of the text's end.
bool parse_number(const std::string& text, unsigned low, unsigned high, unsigned& value) {
    unsigned n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
    value = n;
    return true;
}

}  // namespace

std::optional<DaemonOptions> parse_options(const std::vector<std::string>& args, std::string* why) {
    DaemonOptions options;
    // why may be null: the reason is then dropped, but the parse still fails.
    auto fail = [&](const std::string& reason) -> std::optional<DaemonOptions> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--foreground") {
            options.foreground = true;
        } else if (arg == "--realtime" || arg == "--no-realtime") {
            options.realtime = arg == "--realtime";
        } else if (arg == "--realtime-quarantine" || arg == "--no-realtime-quarantine") {
            options.realtime_quarantine = arg == "--realtime-quarantine";
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--pidfile" || arg == "--sigs" || arg == "--names" || arg == "--instance" ||
                   arg == "--workers" || arg == "--max-file-size" || arg == "--realtime-path" ||
                   arg == "--realtime-wait" || arg == "--data" || arg == "--admin-group") {
            // An empty value is refused like a missing one because resolve_defaults reads an empty
            // field as "use the default". Without this check, --sigs "" would fall back to
            // signatures.vdb without a word.
            if (!has_value || args[i + 1].empty()) return fail(arg + " needs a value");
            // The pre-increment consumes the value, so the loop does not read it again as an
            // argument.
            const std::string& value = args[++i];
            if (arg == "--pidfile")
                options.pid_file = value;
            else if (arg == "--sigs")
                options.signatures = value;
            else if (arg == "--names")
                options.names = value;
            else if (arg == "--instance") {
                // Refuses a slash or NUL byte in the name the sockets are built from. The
                // two-argument std::string keeps the NUL, where a plain literal would end before
                // it.
                if (value.find_first_of(std::string("/\0", 2)) != std::string::npos) return fail("bad instance name");
                options.instance = value;
            } else if (arg == "--data") {
                options.data_root = value;
            } else if (arg == "--admin-group") {
                options.administrators_group = value;
            } else if (arg == "--realtime-path") {
                options.realtime_paths.push_back(value);
            } else if (arg == "--realtime-wait") {
                if (!parse_number(value, 10, 60000, options.realtime_wait_ms))
                    return fail("--realtime-wait needs a number of milliseconds from 10 to 60000");
            } else if (arg == "--workers") {
                if (!parse_number(value, 1, 64, options.workers)) return fail("--workers needs a number from 1 to 64");
            } else if (!parse_number(value, 1, kMaxFileSizeLimitMib, options.max_file_size_mib)) {
                return fail("--max-file-size needs a number of MiB from 1 to " + std::to_string(kMaxFileSizeLimitMib));
            }
        } else {
            // This catches any other single-dash form than -h, and a second value after a
            // value-taking option.
            return fail("unknown argument " + arg);
        }
    }
    // --help is only recorded; parsing still goes on to the end, so a later bad argument fails the
    // whole command line.
    return options;
}

void resolve_defaults(DaemonOptions& options) {
    const std::string programs = platform::program_root();
    // The data root is filled first because the two database defaults below are built from it.
    if (options.data_root.empty()) options.data_root = platform::data_root_for(programs);
    if (options.signatures.empty()) options.signatures = options.data_root + "/" + platform::kSignatureDbName;
    if (options.names.empty()) options.names = options.data_root + "/" + platform::kNamesDbName;
    // Resolved every time, the default name included; the field is gid_t(-1) when no such group
    // exists.
    options.administrators = platform::group_id(options.administrators_group);
    if (options.pid_file.empty()) {
        // /run/vams.pid is chosen only for root running from the installed folder. Root running
        // from a build folder, or any other user, gets vams.pid beside the program.
        const bool system = ::geteuid() == 0 && programs == platform::kInstalledProgramRoot;
        options.pid_file = system ? "/run/vams.pid" : programs + "/vams.pid";
    }
}

}  // namespace vams
