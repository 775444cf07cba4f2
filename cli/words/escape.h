#pragma once
// Names and texts made safe to show: on a terminal, in JSON, back to a shell.

#include <string>

namespace orsena::cli {

// A file name as the text output and the error lines show it: a backslash doubled, control
// characters (C0, DEL, C1, line separators, bidirectional marks and overrides), invisible format
// characters (soft hyphen, zero-width ones, the byte order mark) and bytes that are not UTF-8
// escaped as \n, \t, \r or \xHH, so that no name can start a line of its own, disguise what
// follows it or pass for another.
[[nodiscard]] std::string printable(const std::string& name);

// `text` as a JSON string: `"` and `\` escaped, control characters below 0x20 as \b, \f, \n,
// \r, \t or \u00xx, every other well-formed UTF-8 sequence as it is, and each byte that is not
// part of one as \udcxx (the lone surrogate U+DC00 + byte, as Python's surrogateescape reads it).
[[nodiscard]] std::string json_string(const std::string& text);

// `name` as one word that a shell reads back as the same name: bare when that is safe, else in
// single quotes, or as $'...' with printable()'s escapes when it holds control characters.
[[nodiscard]] std::string shell_word(const std::string& name);

}  // namespace orsena::cli
