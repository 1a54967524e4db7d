/* Varnolex quarantine library: the library's whole public contract.
 *
 * Moves an infected file into the folder "Quarantine" of the product's data root (under the
 * file's own name, numbered "NAME.1", "NAME.2" ... when that name is taken, without its execute
 * bits) and records its former path as one line of "Quarantine/check_in.txt"; moves it back on
 * request. A move cut short by a crash is completed or undone by the next call. No C++ exception leaves these
 * functions.
 *
 * Results: each function writes one text into the caller's buffer `result` of `result_size`
 * bytes, always NUL-terminated and cut to result_size - 1 bytes; a null buffer or a size of 0
 * receives nothing. Pass at least 3 bytes to move_to_quarantine, or a failure ("-1") cannot be
 * told from success. Text arguments are read during the call only; the library keeps nothing.
 * One call at a time per process is expected; separate processes are safe together.
 */
#ifndef VARNOLEX_QUARANTINE_H
#define VARNOLEX_QUARANTINE_H

#include <stddef.h>

#define QUARANTINE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Quarantines the regular file at the full path `path`: the result is exactly "-1" when it did
 * not happen (and then the file is where it was and the index unchanged), otherwise the copy's
 * path. The index line is the path with its folder's symbolic links resolved. A symbolic link
 * or a path with a line break in it is refused. */
QUARANTINE_API void move_to_quarantine(const char* path, char* result, size_t result_size);
/* Moves the quarantined copy `copy` (data root + "/Quarantine/" + copy name, as
 * move_to_quarantine answered) back to the full path `former` it was quarantined from, its
 * original mode restored, never over a file standing there and never through a symbolic link
 * on the way; a copy changed since its move is refused. The result is "restored" or
 * "not restored: " and the reason. The index is left to the caller. */
QUARANTINE_API void restore_from_quarantine(const char* copy, const char* former, char* result, size_t result_size);

#ifdef __cplusplus
}
#endif

#endif
