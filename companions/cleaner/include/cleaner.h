/* Varnolex cleaner library: the library's whole public contract.
 *
 * Knows, from the remediation database "cleaner.db" in the product's data root, how to undo
 * what a detected threat leaves behind (its files, its XDG autostart entries, its running
 * processes), and does it for the calling user. No C++ exception leaves these functions.
 *
 * Results: each function that yields a text writes it into the caller's buffer `result` of
 * `result_size` bytes, always NUL-terminated and cut to result_size - 1 bytes; a null buffer or
 * a size of 0 receives nothing. Text arguments are read during the call only.
 * Calls may come from any thread; load_cleaner_db replaces the remedies as a whole.
 */
#ifndef VARNOLEX_CLEANER_H
#define VARNOLEX_CLEANER_H

#include <stddef.h>

#define CLEANER_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* (Re)reads cleaner.db. A missing or faulty database leaves the cleaner empty (every name then
 * has no remedy) and logs why to standard error and syslog. */
CLEANER_API void load_cleaner_db(void);
/* "exists" when a remedy for the detection name `name` is known (exact, case-sensitive match),
 * "nofile" when none is. */
CLEANER_API void find_threat(const char* name, char* result, size_t result_size);
/* Carries out the remedy for `name` with the caller's rights; the result lists what was done,
 * "; " between places (e.g. "removed /home/u/.config/autostart/x.desktop"), or says that no
 * remedy is known. Never follows a symbolic link and touches nothing but the listed places. */
CLEANER_API void clean_infection(const char* name, char* result, size_t result_size);

#ifdef __cplusplus
}
#endif

#endif
