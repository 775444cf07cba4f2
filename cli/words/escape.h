#pragma once
// Names and texts made safe to show: on a terminal, in JSON, back to a shell.

#include <string>

#include "text/utf8.h"

namespace orsena::cli {

// A file name as the text output and the error lines show it: a backslash doubled, control
// characters (C0, DEL, C1, line separators, bidirectional marks and overrides), invisible format
// characters (soft hyphen, zero-width ones, the byte order mark) and bytes that are not UTF-8
// escaped as \n, \t, \r or \xHH, so that no name can start a line of its own, disguise what
// follows it or pass for another.
[[nodiscard]] std::string printable(const std::string& name);

// `text` as a JSON string, as the report's JSON line writes it (text/utf8.h).
using core::text::json_string;

// `name` as one word that a shell reads back as the same name: bare when that is safe, else in
// single quotes, or as $'...' with printable()'s escapes when it holds control characters.
[[nodiscard]] std::string shell_word(const std::string& name);

}  // namespace orsena::cli
