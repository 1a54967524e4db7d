// Why a quarantine operation did not happen.
#pragma once
#include <stdexcept>

namespace quarantine {

// what() is a sentence for the log and the result text.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quarantine
