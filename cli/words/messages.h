#pragma once
// Error and warning lines on standard error.

#include <string>

namespace orsena::cli {

// One line on standard error: "orsena: <what>: <cause>", `what` (a file or a command) printable.
void complain(const std::string& what, const std::string& cause);
// "orsena: warning: <what>: <text>" on standard error, `what` printable.
void warn(const std::string& what, const std::string& text);
// complain(), then the exit status of a usage or file error.
[[nodiscard]] int fail(const std::string& what, const std::string& cause);

}  // namespace orsena::cli
