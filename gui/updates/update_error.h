// What ends an update run: its text goes to the general error report.
#pragma once
#include <stdexcept>

namespace updates {

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user pressed "Stop": the run ends between steps, like a failed one but without a report.
class UpdateStopped : public UpdateError {
public:
    UpdateStopped() : UpdateError("Update stopped.") {}
};

}  // namespace updates
