// The general error report: an error that escapes a handler ends that handler and is shown in a
// message box with the application title, the stop icon and the error's text; the program goes
// on. Every handler of ours runs inside run_handler; VamApplication::notify catches whatever still
// escapes an event handler. Both end in report_current_exception.
#pragma once
#include <QString>
#include <stdexcept>

namespace vam {

// An error whose text is meant for the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The report's text: a full stop is appended when the last character sorts after the full stop
// (letters and digits get one; ".", "!", ")" and a space do not).
QString with_full_stop(const QString& text);

void show_error_report(const QString& text);
// Shows the exception being handled; call only inside a catch block.
void report_current_exception() noexcept;

template <class Handler>
void run_handler(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        report_current_exception();
    }
}

}  // namespace vam
