// Where the product's programs and its data live.
//
// From the build tree both are the staged folder build/app/. Installed, programs live in
// /opt/varnolex/ and data (databases, settings, quarantine) in /var/opt/varnolex/.
#pragma once
#include <string>

namespace platform {

inline constexpr const char* kInstalledProgramRoot = "/opt/varnolex";
inline constexpr const char* kInstalledDataRoot = "/var/opt/varnolex";

// The folder of the running program, without a trailing "/".
std::string program_root();
// The data root that belongs to a program root.
std::string data_root_for(const std::string& program_root);
std::string data_root();

// The calling account's home folder: $HOME when it is an absolute path, else the one the
// password database gives the effective user; empty when there is neither.
std::string home_folder();

// File names of the two databases inside the data root.
inline constexpr const char* kSignatureDbName = "signatures.vdb";
inline constexpr const char* kNamesDbName = "names.vdb";

}  // namespace platform
