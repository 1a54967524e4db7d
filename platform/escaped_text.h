// Text from outside (a requested path, a file name) made safe to print on one line of a log or
// a terminal, so that it can neither end the line and fake another nor steer the terminal.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Copies text with every control character written as \xHH: C0 (bytes 0x00-0x1F), DEL, and C1
// (U+0080-U+009F). A backslash becomes \\, so the result reads back one way only. Bytes that are
// not well-formed UTF-8 are written as \xHH too, since a terminal may take a lone 0x80-0x9F
// byte for a C1 control; well-formed UTF-8 otherwise stays as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace platform
