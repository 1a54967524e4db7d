// The INI module lives in platform, where the scan server reads its own settings from vam.ini;
// the windowed program keeps its names.
#pragma once
#include "platform/ini_file.h"

namespace settings {

using platform::IniFile;
using platform::parse_profile_integer;

}  // namespace settings
