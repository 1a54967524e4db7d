#include "engine/src/complete_load.h"

#include <new>

#include "engine/src/errors.h"
#include "engine/src/loader.h"

namespace engine {

CompleteLoad load_complete_database(const char* path) noexcept {
    CompleteLoad load;
    try {
        if (path == nullptr) throw EInOutError("Invalid filename");
        load_database(path, load.database);
        return load;
    } catch (const std::bad_alloc&) {
        load.error = "Out of memory";
    } catch (const std::exception& e) {
        load.error = e.what();
    } catch (...) {
        load.error = "Unknown error";
    }
    load.database.reset();  // what loaded before the failure is not a database to use
    return load;
}

}  // namespace engine
