/*
 * Formats one-line messages onto standard error. Only the subject passes through printable(); the
 * cause or text is written exactly as given.
 */
#include "words/messages.h"

#include <cstdio>

#include "exit.h"
#include "words/escape.h"

namespace orsena::cli {

void complain(const std::string& what, const std::string& cause) {
  std::fprintf(stderr, "orsena: %s: %s\n", printable(what).c_str(), cause.c_str());
}

void warn(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "orsena: warning: %s: %s\n", printable(what).c_str(), text.c_str());
}

// Prints through complain(), so a caller can report and return in one statement.
int fail(const std::string& what, const std::string& cause) {
  complain(what, cause);
  return kUsageOrFileError;
}

}  // namespace orsena::cli
