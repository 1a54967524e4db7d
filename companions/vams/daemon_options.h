// Command-line options of the scan server.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vams {

struct DaemonOptions {
    bool foreground = false;
    std::string pid_file;    // empty: the default for how we run (see resolve_defaults)
    std::string signatures;  // empty: signatures.vdb in the data root
    std::string names;       // empty: names.vdb in the data root
    unsigned workers = 2;
    // Larger files are not hashed; the windowed program's own limit goes up to 1000 MB.
    unsigned max_file_size_mib = 1000;
    std::string instance = "varnolex";  // names the sockets; another instance lets tests run apart
    // Real-time protection (root only) and quarantine of written threats: nullopt, vam.ini decides.
    std::optional<bool> realtime;
    // Watched instead of the local disk file systems: the mounts these folders lie on.
    std::vector<std::string> realtime_paths;
    unsigned realtime_wait_ms = 1000;         // an execution is allowed unscanned after this long
    std::optional<bool> realtime_quarantine;  // a threat found in a written file is quarantined
    std::string data_root;                    // empty: the data folder of the program (vam.ini, quarantine, databases)
    // The product's administrators, who may change the settings through the server: a group
    // name or number; resolved into administrators (gid_t(-1) when there is no such group).
    std::string administrators_group = "varnolex";
    gid_t administrators = gid_t(-1);
    bool help = false;
};

extern const char* const kUsage;

// Parses argv[1..]; nullopt with the reason in why for a bad command line.
std::optional<DaemonOptions> parse_options(const std::vector<std::string>& args, std::string* why);
// Fills what was left empty: the data root of the program, the databases in it; the pid file /run/vams.pid when
// running as root from the installed folder, else vams.pid in the program's folder.
void resolve_defaults(DaemonOptions& options);

}  // namespace vams
