// The error classes a load raises. Each export maps them to engine_error at the C boundary.
#pragma once
#include <stdexcept>

namespace engine {

enum class ErrorClass : int { None = 0, EInOutError = 1, ECipherException = 2, Exception = 3 };

// The general error class.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual ErrorClass error_class() const noexcept { return ErrorClass::Exception; }
};

class EInOutError : public Exception {
public:
    using Exception::Exception;
    ErrorClass error_class() const noexcept override { return ErrorClass::EInOutError; }
};

class ECipherException : public Exception {
public:
    using Exception::Exception;
    ErrorClass error_class() const noexcept override { return ErrorClass::ECipherException; }
};

}  // namespace engine
