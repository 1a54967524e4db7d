// Turning a plain change list into a database increment. Each list line is a change and a
// record in vamsig's list forms:
//
//   sig+ md5hex:size:Name   or   sig+ Name=md5hex     add a signature
//   name+ Name=file name                              add a file name
//   sig- Name=md5hex        name- Name=file name      withdraw a record by its name and key
//
// Blank lines and lines starting with "#" are skipped; a CR before the LF is dropped.
#pragma once
#include <string>
#include <string_view>

#include "companions/sigfuse/increment_file.h"

namespace vamsig {

// The increment's whole text (header, then one line per change, each ended by CR LF); throws
// BadLine (sig_list.h) at the first bad line.
std::string increment_of_list(std::string_view list, sigfuse::DatabaseVersion version);

}  // namespace vamsig
