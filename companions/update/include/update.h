/* Varnolex update library: the library's whole public contract.
 *
 * Starts an installed program (a module package, the database merge tool) and returns without
 * waiting for it. No C++ exception leaves this function.
 */
#ifndef VARNOLEX_UPDATE_H
#define VARNOLEX_UPDATE_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#define UPDATE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the program at `path` (read during the call only; a relative path counts from the
 * current folder) with no arguments, its own folder as working folder, standard input from
 * /dev/null, standard output and error shared with the caller, no other open file of the
 * caller, and default signal handling. Returns once the program has been executed, without
 * waiting for it to end; it is never the caller's child, so no zombie is left behind.
 * `detach`: true puts the program in a session of its own, so it outlives the caller's terminal
 * and session and gets none of their signals (Ctrl-C, hang-up); false keeps it in the caller's
 * session and process group, so those signals reach it together with the caller.
 * A path that is not an executable regular file, or a program that cannot be executed, starts
 * nothing; the reason goes to standard error and syslog, as does each start. */
UPDATE_API void ExecNewProcess(const char* path, bool detach);

#ifdef __cplusplus
}
#endif

#endif
