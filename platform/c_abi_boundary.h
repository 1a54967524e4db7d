// What every export of our C-ABI libraries does at the boundary: a text answer goes into a
// buffer the caller owns, and no exception ever crosses into the caller.
#pragma once
#include <cstddef>
#include <cstring>
#include <exception>
#include <string_view>

namespace platform {

// Copies text into result: always NUL-terminated, cut to result_size - 1 bytes. A null buffer or
// size 0 receives nothing.
inline void put_result(std::string_view text, char* result, std::size_t result_size) noexcept {
    if (result == nullptr || result_size == 0) return;
    const std::size_t n = text.size() < result_size - 1 ? text.size() : result_size - 1;
    std::memcpy(result, text.data(), n);
    result[n] = '\0';
}

// Runs body; true when it returned. When it throws, on_failure gets the reason (the exception's
// what(), "unknown error" for anything that is not a std::exception) and false comes back.
// Whatever on_failure throws in turn is dropped: out of memory while reporting a failure must
// not end the caller's program.
template <class Body, class OnFailure>
bool run_guarded(Body&& body, OnFailure&& on_failure) noexcept {
    const auto report = [&](const char* reason) noexcept {
        try {
            on_failure(std::string_view(reason));
        } catch (...) {}
    };
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown error");
    }
    return false;
}

// Answers with the text body returns. When body throws, the answer is the text failure_answer
// makes of the reason, and when that throws too (out of memory), last_resort.
template <class Body, class FailureAnswer>
void answer_guarded(char* result, std::size_t result_size, Body&& body, FailureAnswer&& failure_answer,
                    std::string_view last_resort) noexcept {
    bool answered = false;
    const auto answer_failure = [&](std::string_view reason) {
        put_result(failure_answer(reason), result, result_size);
        answered = true;
    };
    if (run_guarded([&] { put_result(body(), result, result_size); }, answer_failure)) return;
    if (!answered) put_result(last_resort, result, result_size);
}

}  // namespace platform
