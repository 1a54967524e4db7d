/* Varnolex signature engine: the library's whole public contract.
 *
 * Loads the signature database (records keyed by the MD5 content key of a file) and the names
 * database (records keyed by a file name), then tells for one file whether it is a known threat.
 * No function lets a C++ exception escape; load failures are reported through engine_error.
 */
#ifndef VARNOLEX_ENGINE_H
#define VARNOLEX_ENGINE_H

#if defined(_WIN32)
#define ENGINE_API __declspec(dllexport)
#else
#define ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* error_class: 0 none, 1 EInOutError, 2 ECipherException, 3 Exception (general). */
enum { ENGINE_OK = 0, ENGINE_EINOUTERROR = 1, ENGINE_ECIPHEREXCEPTION = 2, ENGINE_EXCEPTION = 3 };
struct engine_error {
    int error_class;
    char message[256]; /* NUL-terminated; empty when error_class is 0 */
};

/* Makes a fresh signature database current. On failure, what was read before the failing line
 * stays current and *error (when not null) holds the class and message. */
ENGINE_API void load_db(const char* path, struct engine_error* error);
/* The same for the names database. */
ENGINE_API void load_names_db(const char* path, struct engine_error* error);
/* On a match stores a detection name into *detection; otherwise leaves *detection untouched.
 * The stored pointer is owned by the library and stays valid until the process ends, across
 * later loads. Safe to call from several threads at once; never concurrently with a load or
 * free_sig_db. */
ENGINE_API void scan_file(const char* path, const char** detection);
/* Releases the signature index; content lookups find nothing until load_db runs again. */
ENGINE_API void free_sig_db(void);

#ifdef __cplusplus
}
#endif

#endif
