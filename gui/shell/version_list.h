// The version list: the lines of "installed.txt" in the data root, line 1 the build and line 2
// the revision that the About page shows. Lines end with CR LF, LF or CR.
#pragma once
#include <QStringList>
#include <string>

inline constexpr const char* kVersionListFileName = "installed.txt";

// Throws vam::Error "Cannot open file "PATH". REASON" when the file cannot be read. A FIFO or
// device in its place is refused without reading (it could block the start).
QStringList readVersionList(const std::string& path);
