// The windowed program's calls into the remediation libraries (libcleaner.so,
// libquarantine.so, libupdate.so, linked at load time): each wraps one C export with a
// 4096-byte result buffer. Results are the libraries' texts, cut to 4095 bytes.
//
// A text holding a NUL byte cannot cross the C interface whole (the library would see a shorter
// path or name, possibly another file's), so such a call is not made: the answer is then that
// of a failure ("-1", "nofile", ...).
#pragma once
#include <string>

namespace remediation {

// Reads the remediation database; once per program run, before find_threat.
void load_cleaner_db();
// "exists" when a remedy for the detection name is known, "nofile" when none is.
std::string find_threat(const std::string& detection_name);
// Carries out the remedy; the text lists what was done.
std::string clean_infection(const std::string& detection_name);
// "-1" on failure (the file then stays where it was); otherwise the quarantined copy's path.
// Given `refusal`, a failure's reason is put there as the library logged it (empty when it logged
// none).
std::string move_to_quarantine(const std::string& path, std::string* refusal = nullptr);
// "restored", or "not restored: " and the reason. Leaves the quarantine index to the caller.
std::string restore_from_quarantine(const std::string& copy, const std::string& former_path);
// Starts the program at path detached in its own folder (update.h: ExecNewProcess).
void exec_new_process(const std::string& path, bool detach);

}  // namespace remediation
