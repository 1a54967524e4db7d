// The functions a shared library exports, as the dynamic linker sees them.
#pragma once
#include <set>
#include <string>

namespace test_support {

// Defined dynamic symbols of the library (nm -D --defined-only), less the names starting with
// "_" that toolchains and sanitizers add. Throws std::runtime_error when nm cannot be run.
std::set<std::string> exported_names(const std::string& library_path);

}  // namespace test_support
