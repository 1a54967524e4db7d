// Laying out an update folder for the update server: the version file, a module package and
// database increments, each copied in and signed (FILE.sig beside it), and the signed manifest
// that binds each to its name, version, size and SHA-256.
#pragma once
#include <string>
#include <vector>

namespace vamsig {

struct PublishRequest {
    std::string secret_key_file;
    std::string out_folder;
    std::string version_file;  // published as "new.ver"
    std::string module_file;   // empty: no module package
    std::vector<std::string> increment_files;
};

// "--secret KEY --out DIR --version-file FILE [--module FILE] [--increment FILE...]", where
// --increment takes every following argument up to the next option and may be repeated.
// Throws std::invalid_argument with what is wrong.
PublishRequest publish_request_of(const std::vector<std::string>& args);

// Refuses inconsistent input before anything is written: a version file whose line 1 or 3 is
// not a plain decimal number, a module package not named by line 1 and ".exe", an increment not
// named by a plain decimal number and ".dat", one that does not read as an increment of that
// number or that lies above line 3, and a file the folder already holds with other content (a
// published file never changes under its name; only "new.ver" is replaced). Then copies each
// file in and signs it, "new.ver" after them, then writes and signs "manifest", which lists
// "new.ver", the module package of line 1 and every increment up to line 3 the folder holds,
// those of earlier publications too. Returns the published names; throws
// std::runtime_error with the reason.
std::vector<std::string> publish(const PublishRequest& request);

}  // namespace vamsig
