// The exported functions: each catches everything and reports it through engine_error.
#include <cstring>
#include <new>

#include "engine/include/engine.h"
#include "engine/src/database.h"
#include "engine/src/errors.h"
#include "engine/src/loader.h"
#include "engine/src/lookup.h"

namespace {

// A null error pointer means the caller wants no report. strncpy copies at most size - 1 bytes and
// the last byte is then set to zero, so a long message is cut short instead of overrunning the
// caller's fixed buffer.
void report(engine_error* error, engine::ErrorClass error_class, const char* message) {
    if (error == nullptr) return;
    error->error_class = static_cast<int>(error_class);
    std::strncpy(error->message, message, sizeof error->message - 1);
    error->message[sizeof error->message - 1] = '\0';
}

void guarded_load(const char* path, engine_error* error, std::unique_ptr<engine::Database>& slot) {
    // The report is reset first, so a successful load leaves class None and an empty message.
    report(error, engine::ErrorClass::None, "");
    try {
        if (path == nullptr) throw engine::EInOutError("Invalid filename");
        engine::load_database(path, slot);
    } catch (const engine::Exception& e) {
        // engine::Exception derives from std::runtime_error, so it must be caught before
        // std::exception to keep its own error class.
        report(error, e.error_class(), e.what());
    } catch (const std::bad_alloc&) {
        report(error, engine::ErrorClass::Exception, "Out of memory");
    } catch (const std::exception& e) {
        report(error, engine::ErrorClass::Exception, e.what());
    } catch (...) {
        report(error, engine::ErrorClass::Exception, "Unknown error");
    }
}

}  // namespace

extern "C" {

ENGINE_API void load_db(const char* path, engine_error* error) {
    guarded_load(path, error, engine::engine_state().signatures);
}

ENGINE_API void load_names_db(const char* path, engine_error* error) {
    guarded_load(path, error, engine::engine_state().names);
}

// *detection is written only when lookup_file returns a name; on no match the caller's value is
// left as it was.
ENGINE_API void scan_file(const char* path, const char** detection) {
    if (detection == nullptr) return;
    if (const char* name = engine::lookup_file(path)) *detection = name;
}

ENGINE_API void free_sig_db(void) {
    try {
        // Only the index is released; the detection names stay, and a missing signatures database
        // is skipped.
        if (auto& db = engine::engine_state().signatures) db->index.reset();
    } catch (...) {
        // Releasing memory does not throw; nothing may cross the boundary regardless.
    }
}

}  // extern "C"
